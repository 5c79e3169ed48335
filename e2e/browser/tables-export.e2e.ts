import { expect, test, type Locator } from "@playwright/test";
import { readFile } from "node:fs/promises";
import { ask, assistant, signInToDemo } from "./chat-session";

/*
 * Tables taken away from an answer of the local backend's analyst: copied to the clipboard and
 * downloaded as CSV.
 */

/** The text of every cell of a table on screen, header row first. */
async function shownCells(table: Locator): Promise<string[][]> {
  return table.locator("tr").evaluateAll((rows) =>
    rows.map((row) => [...row.querySelectorAll("th, td")].map((cell) => (cell as HTMLElement).innerText.trim())),
  );
}

const csvField = (cell: string) => (/[",\r\n]/.test(cell) ? `"${cell.replace(/"/g, '""')}"` : cell);

test("a table of an answer is copied as tab-separated cells and downloaded as a UTF-8 CSV of the same figures", async ({ page, context }) => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
  await signInToDemo(page);
  await ask(page, "What are the top regions by revenue?");
  const answer = assistant(page).last();
  const block = answer.getByTestId("rich-table").first();
  await expect(block).toBeVisible({ timeout: 30_000 });
  await expect(block).toContainText("Total revenue by region");
  const cells = await shownCells(block.locator("table"));
  expect(cells.length).toBeGreaterThan(2);
  expect(cells.flat().some((c) => /^\d{1,3}(,\d{3})+(\.\d+)?$/.test(c)), "a grouped figure to carry over").toBe(true);

  await block.getByRole("button", { name: "Copy", exact: true }).click();
  await expect(block.getByRole("status")).toHaveText("Copied");
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  expect(copied).toBe(cells.map((row) => row.join("\t")).join("\n"));

  const [download] = await Promise.all([page.waitForEvent("download"), block.getByRole("button", { name: "Download CSV" }).click()]);
  expect(download.suggestedFilename()).toBe("total-revenue-by-region.csv");
  const bytes = await readFile((await download.path())!);
  expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  expect(bytes.subarray(3).toString("utf8")).toBe(cells.map((row) => row.map(csvField).join(",") + "\r\n").join(""));
});
