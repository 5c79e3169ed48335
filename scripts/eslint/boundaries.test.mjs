// @vitest-environment node
import { ESLint } from "eslint";
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";

const root = fileURLToPath(new URL("../..", import.meta.url));
// The repository's own config, so the test also proves the rules are switched on for ui/.
const eslint = new ESLint({ cwd: root });

async function ruleIds(filePath, code) {
  const [result] = await eslint.lintText(code, { filePath });
  return result.messages.map((message) => message.ruleId);
}

describe("interface boundaries", () => {
  // The first lint loads the TypeScript parser and the config, seconds of work on a busy machine;
  // it is done once here so that each case measures only its own lint.
  beforeAll(() => eslint.lintText("export {};\n", { filePath: "ui/warm.ts" }), 120_000);

  it.each([
    ["a screen importing another area's screen", "ui/chat/screen/ChatScreen.tsx", 'import { DataScreen } from "../../data/screen/DataScreen";', ["velmora/no-screen-import"]],
    ["a screen importing a screen of its own area", "ui/data/screen/DataScreen.tsx", 'import { KnowledgeScreen } from "./KnowledgeScreen";', ["velmora/no-screen-import"]],
    ["a module loading another area's route lazily", "ui/insights/poller.ts", 'const chat = () => import("../chat/ChatRoute");', ["velmora/no-screen-import"]],
    ["a module re-exporting another area's screen", "ui/reports/index.ts", 'export { DataScreen } from "../data/screen/DataScreen";', ["velmora/no-screen-import"]],
    ["the route table importing screens", "ui/frame/AppRoutes.tsx", 'import { DataScreen } from "../data/screen/DataScreen";', []],
    ["a route file loading its own screen", "ui/chat/ChatRoute.tsx", 'import { ChatScreen } from "./screen/ChatScreen";', []],
    ["a screen importing the screen kit", "ui/data/screen/DataScreen.tsx", 'import { Button } from "../../components/Button";', []],
  ])("%s", async (_name, filePath, code, want) => {
    expect(await ruleIds(filePath, code)).toEqual(want);
  });

  it.each([
    ["window.__VELMORA_INTERNALS__.invoke('http.send', {});", ["velmora/no-bridge"]],
    ["const bridge = (window as unknown as Record<string, unknown>)['__VELMORA__'];", ["velmora/no-bridge"]],
    ["(window as unknown as { webkit: { messageHandlers: { velmora: { postMessage(m: object): void } } } }).webkit.messageHandlers.velmora.postMessage({});", ["velmora/no-bridge"]],
  ])("outside ui/services/host/: %s", async (code, want) => {
    expect(await ruleIds("ui/chat/turn/send.ts", `export {};\n${code}`)).toEqual(want);
  });

  it("inside ui/services/host/ the bridge may be used", async () => {
    expect(await ruleIds("ui/services/host/core.ts", "export const b = window.__VELMORA_INTERNALS__;")).toEqual([]);
  });
});
