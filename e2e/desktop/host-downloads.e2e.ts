import { expect, test } from "@playwright/test";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchHost, type HostSession } from "../helpers/desktop";

/*
 * Files the page makes, saved by the host through its save dialog. VELMORA_TEST_SAVE_FOLDER
 * opens the dialog in a folder of the test's and answers it once shown; the dialog itself runs.
 */

const folder = mkdtempSync(join(tmpdir(), "velmora-saves-"));
let host: HostSession;

test.beforeAll(async () => {
  host = await launchHost({ env: { VELMORA_TEST_SAVE_FOLDER: folder } });
  await host.waitFor("return document.readyState === 'complete'");
});

test.afterAll(async () => {
  await host?.quit();
  rmSync(folder, { recursive: true, force: true });
});

async function waitForFile(path: string, timeoutMs = 15_000): Promise<void> {
  const started = Date.now();
  while (!existsSync(path) || statSync(path).size === 0) {
    if (Date.now() - started > timeoutMs) throw new Error(`${path} was not written`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test("a download from the page is written where the save dialog points, and the page learns it was saved", async () => {
  const markdown = "# Sales report\n\n| Region | Revenue |\n|---|---|\n| North | 1,204.50 € |\n";
  const answer = await host.invoke("download.save", {
    fileName: "../Sales report.md",
    data: Buffer.from(markdown, "utf8").toString("base64"),
  });
  expect(answer).toEqual({ ok: true, value: "saved" });
  // Only the name is taken from the page; the folder is the dialog's.
  expect(readFileSync(join(folder, "Sales report.md"), "utf8")).toBe(markdown);
});

test("Export as PDF writes the page as a PDF whose first page holds its title", async () => {
  await host.execute(`
    document.body.innerHTML = '<h1>Quarterly Revenue Review</h1><table><tr><th>Region</th><th>Revenue</th></tr>' +
      '<tr><td>North</td><td>90,611.51</td></tr></table>';
    return true;`);
  const answer = await host.invoke("print.pdf", { fileName: "Quarterly Revenue Review" });
  expect(answer).toEqual({ ok: true, value: "saved" });
  const pdf = join(folder, "Quarterly Revenue Review.pdf");
  await waitForFile(pdf);
  expect(readFileSync(pdf).subarray(0, 5).toString()).toBe("%PDF-");
  const firstPage = execFileSync("pdftotext", ["-f", "1", "-l", "1", pdf, "-"], { encoding: "utf8" });
  expect(firstPage).toContain("Quarterly Revenue Review");
  expect(firstPage).toContain("90,611.51");
});

test("a cancelled save dialog writes nothing and the page learns it was cancelled", async () => {
  const other = await launchHost({ env: { VELMORA_TEST_SAVE_FOLDER: "cancel" } });
  try {
    await other.waitFor("return document.readyState === 'complete'");
    const answer = await other.invoke("download.save", { fileName: "never.md", data: Buffer.from("x").toString("base64") });
    expect(answer).toEqual({ ok: true, value: "cancelled" });
    expect(await other.invoke("print.pdf", { fileName: "never.pdf" })).toEqual({ ok: true, value: "cancelled" });
    expect(existsSync(join(folder, "never.md"))).toBe(false);
  } finally {
    await other.quit();
  }
});
