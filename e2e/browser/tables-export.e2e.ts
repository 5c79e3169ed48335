import { expect, test, type Locator } from "@playwright/test";
import { readFile } from "node:fs/promises";
import { ask, assistant, signInToDemo } from "./chat-session";

/*
 * Tables and charts taken away from an answer of the local backend's analyst: a table copied to
 * the clipboard and downloaded as CSV, and a monthly trend drawn as a line chart.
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

/** How many pixels of the chart's canvas are close to the colour (#rrggbb). */
async function pixelsOf(chart: Locator, color: string): Promise<number> {
  return chart.locator("canvas").evaluate((canvas: HTMLCanvasElement, hex) => {
    const want = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
    const { data } = canvas.getContext("2d")!.getImageData(0, 0, canvas.width, canvas.height);
    let n = 0;
    for (let i = 0; i < data.length; i += 4)
      if (data[i + 3] > 200 && want.every((c, k) => Math.abs(data[i + k] - c) < 24)) n++;
    return n;
  }, color);
}

test("a monthly trend is drawn as a line chart with its values on hover, in light and dark, and copied as PNG", async ({ page, context }) => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
  await signInToDemo(page);
  await ask(page, "What is the monthly revenue trend?");
  const answer = assistant(page).last();
  const chart = answer.getByTestId("rich-chart");
  await expect(chart.getByTestId("line-chart").locator("canvas")).toBeVisible({ timeout: 30_000 });
  await expect(chart.getByTestId("rich-bar")).toHaveCount(0);
  await expect(chart.getByRole("img")).toHaveAccessibleName("Total revenue per month, 2025-01 to 2025-12");
  expect(await pixelsOf(chart, "#4f46e5"), "the line in the light accent").toBeGreaterThan(40);

  // The last point's read-out carries the figure the answer's table gives for that month.
  const cells = await shownCells(answer.getByTestId("answer-table").locator("table"));
  const december = cells.find((row) => row[0] === "2025-12");
  expect(december).toBeTruthy();
  const over = chart.locator(".u-over");
  const box = (await over.boundingBox())!;
  await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2);
  const tip = chart.getByTestId("line-chart-tip");
  await expect(tip).toBeVisible();
  await expect(tip).toContainText("2025-12");
  await expect(tip).toContainText(`Total revenue per month: ${december![1]}`);

  await page.emulateMedia({ colorScheme: "dark" });
  await expect.poll(() => pixelsOf(chart, "#818cf8"), { message: "the line redrawn in the dark accent" }).toBeGreaterThan(40);
  expect(await pixelsOf(chart, "#4f46e5")).toBe(0);

  await chart.getByRole("button", { name: "Copy PNG" }).click();
  await expect(chart.getByRole("status")).toHaveText("Copied");
  const png = await page.evaluate(async () => {
    const [item] = await navigator.clipboard.read();
    const blob = await item.getType("image/png");
    return [...new Uint8Array(await blob.arrayBuffer()).subarray(0, 8)];
  });
  expect(png).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
});
