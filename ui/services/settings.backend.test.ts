// @vitest-environment node
// Settings written and read back through the real local backend: the client's decode must give
// back every kind of JSON value exactly as it was written.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";

const backend = vi.hoisted(() => ({ origin: "", jwt: "" }));
vi.mock("./appwrite", () => ({ appwriteAccount: { createJWT: async () => ({ jwt: backend.jwt }) } }));
vi.mock("./transport", async () => {
  const { API_URL } = await import("./config");
  return {
    serviceFetch: (url: string, init?: RequestInit) => fetch(backend.origin + "/api" + url.slice(API_URL.length), init),
    isDesktopHost: () => false,
  };
});

import { clearAuthCache } from "./api";
import { getSetting, setSetting } from "./settings";

const deployment = JSON.parse(readFileSync(resolve(process.env.VELMORA_DEPLOYMENT ?? "config/deployment.json"), "utf8"));
const binary = resolve(process.env.VELMORA_BUILD_DIR ?? "build", "bin/velmora-backend");
let server: ChildProcess;
let dataDir = "";
let userId = "";

async function call(path: string, body: unknown, headers: Record<string, string> = {}) {
  const response = await fetch(backend.origin + path, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Appwrite-Project": deployment.projectId, ...headers },
    body: JSON.stringify(body),
  });
  expect(response.status, path).toBe(201);
  return { body: await response.json(), headers: response.headers };
}

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "velmora-settings-"));
  server = spawn(binary, ["--data", dataDir, "--http", "--port", "0", "--quiet"], { stdio: ["ignore", "ignore", "pipe"] });
  backend.origin = await new Promise<string>((done, fail) => {
    let seen = "";
    server.stderr!.on("data", (chunk) => {
      seen += chunk;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(seen);
      if (m) done(m[1]);
    });
    server.once("exit", (code) => fail(new Error(`${binary} exited with ${code}:\n${seen}`)));
  });
  const credentials = { email: "kinds@example.com", password: "a long enough password" };
  userId = (await call("/v1/account", { userId: "unique()", ...credentials })).body.$id;
  const session = await call("/v1/account/sessions/email", credentials);
  const cookies = session.headers.get("X-Fallback-Cookies") ?? "";
  backend.jwt = (await call("/v1/account/jwts", {}, { "X-Fallback-Cookies": cookies })).body.jwt;
  clearAuthCache();
}, 20_000);

afterAll(() => {
  server?.kill("SIGTERM");
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

describe("a setting written and read back", () => {
  it.each([
    { kind: "object", value: { tone: "brief", nested: { list: [1, "two", null] } } },
    { kind: "list", value: [1, "two", { three: 3 }] },
    { kind: "text", value: "abc" },
    { kind: "text of digits", value: "123" },
    { kind: 'the text "null"', value: "null" },
    { kind: "text that is not JSON", value: "{oops" },
    { kind: "empty text", value: "" },
    { kind: "whole number", value: 42 },
    { kind: "fraction", value: -0.25 },
    { kind: "true", value: true },
    { kind: "false", value: false },
    { kind: "null", value: null },
  ])("keeps a $kind", async ({ value }) => {
    await setSetting("kinds", value, { userId });
    expect(await getSetting("kinds", { userId }, "fallback", true)).toEqual(value);
  });
});
