import { expect, test } from "@playwright/test";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "vite";
import { REPO_ROOT } from "../helpers/backend";
import { serveStatic } from "../helpers/static-server";
import type { DataHarness } from "../../ui/data/fixtures/worker-page/page";

/*
 * The table modules are not reachable from outside the built app until a screen uses them, so
 * this suite builds a small test-only page that imports them, the way the app is built, and
 * checks in Chromium what jsdom cannot: the real module worker and the lazily loaded reader.
 */
const PAGE_ROOT = join(REPO_ROOT, "ui/data/fixtures/worker-page");
const WORKBOOKS = join(REPO_ROOT, "ui/data/fixtures/workbooks");
let outDir = "";
let page: { url: string; server: import("node:http").Server };

declare const window: Window & { dataHarness: DataHarness };

test.beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), "velmora-data-page-"));
  await build({
    configFile: false,
    root: PAGE_ROOT,
    base: "/",
    logLevel: "warn",
    build: { outDir, emptyOutDir: true, assetsInlineLimit: 0 },
  });
  page = await serveStatic(outDir);
});

test.afterAll(async () => {
  await new Promise<void>((r) => page.server.close(() => r()));
  rmSync(outDir, { recursive: true, force: true });
});

test("the workbook reader is its own chunk, fetched on the first workbook read only", async ({ page: tab }) => {
  const assets = readdirSync(join(outDir, "assets"));
  expect(assets.filter((name) => /^xlsx-[\w-]+\.js$/.test(name))).toHaveLength(1);
  const fetched: string[] = [];
  tab.on("request", (request) => fetched.push(new URL(request.url()).pathname));
  await tab.goto(`${page.url}/index.html`);
  await expect(tab).toHaveTitle("ready");
  expect(fetched.some((path) => path.includes("/xlsx-"))).toBe(false);

  const csv = await tab.evaluate(() => window.dataHarness.profileText("t.csv", "a,b\n1,x\n"));
  expect(csv.rowCount).toBe(1);
  expect(fetched.some((path) => path.includes("/xlsx-"))).toBe(false);

  const workbook = readFileSync(join(WORKBOOKS, "sales.xlsx")).toString("base64");
  const table = await tab.evaluate((b64) => window.dataHarness.readBase64("sales.xlsx", b64), workbook);
  expect(table.rows[0]).toEqual({ Date: "01-Mar-2024", Region: "North", Amount: "$1,234.50", Share: "12.5%", Check: "1" });
  expect(fetched.filter((path) => path.includes("/xlsx-"))).toHaveLength(1);
  await tab.evaluate((b64) => window.dataHarness.readBase64("again.xlsx", b64), workbook);
  expect(fetched.filter((path) => path.includes("/xlsx-"))).toHaveLength(1);
});

test("a large CSV is profiled in a worker with the same result as the direct call", async ({ page: tab }) => {
  await tab.goto(`${page.url}/index.html`);
  await expect(tab).toHaveTitle("ready");
  const result = await tab.evaluate(async () => {
    const lines = ["id,amount,day,flag,__proto__"];
    for (let i = 0; i < 60_000; i++) {
      lines.push(`${i},"$${(i % 991) * 1.25}",2024-03-${String((i % 28) + 1).padStart(2, "0")},${i % 2 ? "yes" : "no"},"x ""${i % 13}"", y"`);
    }
    // A byte-order mark must be dropped the same way on both paths.
    const text = "\ufeff" + lines.join("\r\n");
    const viaWorker = await window.dataHarness.profileText("big.csv", text);
    const direct = window.dataHarness.profileDirect("big", text);
    return {
      size: text.length,
      workers: window.dataHarness.workersStarted(),
      replies: window.dataHarness.workerReplies(),
      same: JSON.stringify(viaWorker) === JSON.stringify(direct),
      protoIsOwn: Object.prototype.hasOwnProperty.call(viaWorker.preview[0], "__proto__"),
      kinds: viaWorker.fields.map((field) => field.kind),
      rowCount: viaWorker.rowCount,
      firstHeader: viaWorker.headers[0],
    };
  });
  expect(result.size).toBeGreaterThan(1024 * 1024);
  expect(result.workers).toBe(1);
  expect(result.replies).toBe(1);
  expect(result.same).toBe(true);
  expect(result.protoIsOwn).toBe(true);
  expect(result.kinds).toEqual(["number", "number", "date", "boolean", "text"]);
  expect(result.rowCount).toBe(60_000);
  expect(result.firstHeader).toBe("id");
});
