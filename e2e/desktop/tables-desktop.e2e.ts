import { expect, test } from "@playwright/test";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { admin } from "../helpers/backend";
import { launchHost, type HostSession } from "../helpers/desktop";
import { fill, signIn } from "../helpers/desktop-page";

/*
 * A table of an answer saved as CSV from the real window: the host's save dialog, which
 * VELMORA_TEST_SAVE_FOLDER points at a folder of the test's and answers once shown, writes it.
 * Then a monthly trend, drawn as a line chart by the window's web view.
 */

const folder = mkdtempSync(join(tmpdir(), "velmora-table-saves-"));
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

const csvField = (cell: string) => (/[",\r\n]/.test(cell) ? `"${cell.replace(/"/g, '""')}"` : cell);

test("Download CSV of an answer's table writes its figures as UTF-8 CSV in the chosen folder; a monthly trend is a line", async () => {
  test.setTimeout(120_000);
  const email = `tables-desktop-${Date.now().toString(36)}@example.test`;
  const password = /password:\s*(\S+)/i.exec(admin("seed-demo", email))?.[1];
  expect(password, "seed-demo prints the password").toBeTruthy();

  host = await launchHost({ env: { VELMORA_TEST_SAVE_FOLDER: folder } });
  await host.waitFor("return Boolean(document.querySelector('#email'))", 20_000);
  await signIn(host, email, password!);
  await host.waitFor(`return !!document.querySelector('[data-testid="chat-screen"]');`, 20_000);

  // The address hands the question to the chat, which sends it.
  await host.execute(`location.hash = "#/?q=" + encodeURIComponent("What are the top regions by revenue?"); return true;`);
  const cells = await host.waitFor<string[][]>(
    `const block = document.querySelector('[data-testid="message-assistant"] [data-testid="rich-table"]');
     if (!block) return false;
     return [...block.querySelectorAll("tr")].map((row) => [...row.querySelectorAll("th, td")].map((c) => c.innerText.trim()));`,
    45_000,
  );
  expect(cells.length).toBeGreaterThan(2);

  await host.waitFor(
    `const block = document.querySelector('[data-testid="message-assistant"] [data-testid="rich-table"]');
     const b = [...block.querySelectorAll("button")].find((el) => el.textContent.trim() === "Download CSV");
     if (!b) return false; b.click(); return true;`,
  );
  const path = join(folder, "total-revenue-by-region.csv");
  await waitForFile(path);
  const bytes = readFileSync(path);
  expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  expect(bytes.subarray(3).toString("utf8")).toBe(cells.map((row) => row.map(csvField).join(",") + "\r\n").join(""));
  // The page learns the dialog saved it.
  await host.waitFor(`return document.querySelector('[data-testid="rich-table"] [role="status"]')?.textContent === "Saved";`);

  // A monthly trend is drawn as a line in the window's web view too: the canvas holds the accent.
  // Asked in the same conversation through the composer: typed, then sent once Send takes it.
  await fill(host, 'textarea[aria-label="Message"]', "What is the monthly revenue trend?");
  await host.waitFor(
    `const send = document.querySelector('button[aria-label="Send"]');
     if (!send || send.disabled) return false; send.click(); return true;`,
  );
  const accent = await host.waitFor<number>(
    `const canvas = document.querySelector('[data-testid="rich-chart"] [data-testid="line-chart"] canvas');
     if (!canvas || !canvas.width) return false;
     const want = getComputedStyle(document.documentElement).getPropertyValue("--color-accent").trim();
     const rgb = [1, 3, 5].map((i) => parseInt(want.slice(i, i + 2), 16));
     const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
     let n = 0;
     for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 200 && rgb.every((c, k) => Math.abs(data[i + k] - c) < 24)) n++;
     return n > 40 ? n : false;`,
    45_000,
  );
  expect(accent).toBeGreaterThan(40);
});
