import { expect, test } from "@playwright/test";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { admin } from "../helpers/backend";
import { launchHost, type HostSession } from "../helpers/desktop";
import { clickButton, signIn } from "../helpers/desktop-page";

/*
 * A report written by the analyst, saved from the Reports screen in the real window: its
 * Markdown and its PDF go through the host's save dialog, which VELMORA_TEST_SAVE_FOLDER points
 * at a folder of the test's and answers once shown.
 */

const folder = mkdtempSync(join(tmpdir(), "velmora-report-saves-"));
let host: HostSession;

test.afterAll(async () => {
  await host?.quit();
  rmSync(folder, { recursive: true, force: true });
});

async function waitForFile(path: string, timeoutMs = 20_000): Promise<void> {
  const started = Date.now();
  while (!existsSync(path) || statSync(path).size === 0) {
    if (Date.now() - started > timeoutMs) throw new Error(`${path} was not written`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const text = (s: string) => s.replace(/\s+/g, " ").trim();

/** Clicks the first enabled button whose accessible name or text starts with `label`. */
async function press(label: string, within = "document"): Promise<void> {
  await host.waitFor(
    `const root = ${within};
     if (!root) return false;
     const b = [...root.querySelectorAll("button")].find((el) => !el.disabled &&
       ((el.getAttribute("aria-label") ?? "").startsWith(arguments[0]) || el.textContent.trim().startsWith(arguments[0])));
     if (!b) return false; b.click(); return true;`,
    20_000,
    [label],
  );
}

async function openReports(): Promise<void> {
  await host.waitFor(
    `const a = [...document.querySelectorAll("a")].find((el) => el.textContent.trim() === "Reports");
     if (!a) return false; a.click(); return !!document.querySelector('[data-testid="reports-screen"]');`,
    20_000,
  );
}

test("a report from the Reports screen is saved as its Markdown and as a PDF in the chosen folder", async () => {
  test.setTimeout(120_000);
  const email = `reports-desktop-${Date.now().toString(36)}@example.test`;
  const password = /password:\s*(\S+)/i.exec(admin("seed-demo", email))?.[1];
  expect(password, "seed-demo prints the password").toBeTruthy();

  host = await launchHost({ env: { VELMORA_TEST_SAVE_FOLDER: folder } });
  await host.waitFor("return Boolean(document.querySelector('#email'))", 20_000);
  await signIn(host, email, password!);
  await host.waitFor(`return !!document.querySelector('[data-testid="chat-screen"]');`, 20_000);

  // The analyst writes the report; saving it to Reports is confirmed first.
  await openReports();
  await clickButton(host, "Create with Velmora");
  await host.waitFor(`return document.body.textContent.includes("Shall I go ahead");`, 45_000);
  await press("Yes, ");
  const title = await host.waitFor<string>(
    `const m = /I saved this report to Reports as “([^”]+)”/.exec(document.body.textContent); return m ? m[1] : false;`,
    45_000,
  );

  await openReports();
  await press("View report", `document.querySelector('[data-testid="report-card"]')`);
  const shown = await host.waitFor<string>(`const b = document.querySelector('[data-testid="report-body"]'); return b && b.textContent.trim() ? b.innerText : false;`);
  const dialog = `document.querySelector('[role="dialog"]')`;

  const fileName = `${title.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "")}`;
  await press("Markdown", dialog);
  const mdPath = join(folder, `${fileName}.md`);
  await waitForFile(mdPath);
  const markdown = readFileSync(mdPath, "utf8");
  expect(markdown.startsWith(`# ${title}\n`)).toBe(true);
  // Every heading and table cell of the file is text the viewer shows.
  const pieces = [
    ...[...markdown.matchAll(/^#{1,3} (.+)$/gm)].map((m) => m[1]),
    ...markdown
      .split("\n")
      .filter((l) => l.startsWith("|") && !/^\|[\s|:-]+\|$/.test(l))
      .flatMap((l) => l.slice(1, -1).split(" | "))
      .map((c) => c.replace(/\\\|/g, "|").trim()),
  ].filter(Boolean);
  expect(pieces.length).toBeGreaterThan(3);
  for (const piece of pieces) expect(text(shown)).toContain(text(piece.replace(/\*\*/g, "")));

  await press("Export as PDF", dialog);
  const pdfPath = join(folder, `${fileName}.pdf`);
  await waitForFile(pdfPath);
  expect(readFileSync(pdfPath).subarray(0, 5).toString()).toBe("%PDF-");
  const firstPage = execFileSync("pdftotext", ["-f", "1", "-l", "1", pdfPath, "-"], { encoding: "utf8" });
  expect(text(firstPage)).toContain(title);
});
