import { expect, test } from "@playwright/test";
import { readFile } from "node:fs/promises";
import { signInToDemo } from "./chat-session";

/*
 * A report asked for in the chat, found on the Reports screen, read, downloaded and deleted,
 * against the local backend's analyst over a seeded demo workspace.
 */

test("a report asked for in chat is listed, read, downloaded as its Markdown and deleted", async ({ page }) => {
  await signInToDemo(page);
  await page.getByRole("link", { name: "Reports" }).click();
  await expect(page.getByText("No saved reports yet")).toBeVisible();

  // The fixed request goes to the chat, which writes the report and says it saved it.
  await page.getByRole("button", { name: "Create with Velmora" }).click();
  await expect(page.getByTestId("message-user")).toContainText("Create a business report from my live workspace data.");
  // Saving to Reports changes the workspace, so the decision panel asks first.
  await page.getByTestId("decision-panel").getByRole("button", { name: /^Yes, create it/ }).click();
  const answer = page.getByTestId("message-assistant").last();
  await expect(answer).toContainText("I saved this report to Reports as", { timeout: 30_000 });
  const title = /as “([^”]+)”/.exec(await answer.innerText())?.[1];
  expect(title).toMatch(/ report: /);

  await page.getByRole("link", { name: "Reports" }).click();
  const card = page.getByTestId("report-card");
  await expect(card).toHaveCount(1);
  await expect(card.getByRole("heading", { name: title })).toBeVisible();

  await card.getByRole("button", { name: "View report" }).click();
  const dialog = page.getByRole("dialog", { name: title });
  await expect(dialog.getByRole("heading", { name: title, level: 1 })).toBeVisible();

  const [download] = await Promise.all([
    page.waitForEvent("download"),
    dialog.getByRole("button", { name: "Markdown" }).click(),
  ]);
  expect(download.suggestedFilename()).toBe(`${title!.toLowerCase().replace(/[^a-z0-9]+/g, "-")}.md`);
  const markdown = await readFile((await download.path())!, "utf8");
  expect(markdown.startsWith(`# ${title}\n`)).toBe(true);
  // Every heading and every table cell of the file is what the viewer shows.
  for (const [, heading] of markdown.matchAll(/^#{2,3} (.+)$/gm))
    await expect(dialog.getByRole("heading", { name: heading, exact: true })).toBeVisible();
  const cells = [...markdown.matchAll(/^\|(.+)\|$/gm)]
    .flatMap(([, row]) => row.split(" | ").map((c) => c.trim()))
    .filter((c) => c && c !== "---");
  expect(cells.length).toBeGreaterThan(5);
  const tableText = await dialog.locator("table").innerText();
  for (const cell of cells) expect(tableText).toContain(cell);

  await dialog.getByRole("button", { name: "Close" }).click();

  // Found by search from another screen, the report opens in its viewer.
  await page.getByRole("link", { name: "History" }).click();
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("velmora:command-palette")));
  const palette = page.getByRole("dialog", { name: "Command palette" });
  await expect(palette.getByRole("combobox")).toBeFocused();
  await page.keyboard.type(title!.split(" report: ")[0]);
  const option = palette.getByRole("option").filter({ hasText: /^Report/ }).filter({ hasText: title! });
  await expect(option).toHaveCount(1);
  await option.click();
  await expect(page.getByRole("dialog", { name: title })).toBeVisible();
  await expect.poll(() => page.evaluate(() => location.hash)).toBe("#/reports");
  await page.getByRole("dialog", { name: title }).getByRole("button", { name: "Close" }).click();

  page.once("dialog", (d) => {
    expect(d.message()).toBe(`Delete “${title}”? This cannot be undone.`);
    void d.accept();
  });
  await card.getByRole("button", { name: "Delete report" }).click();
  await expect(page.getByText("No saved reports yet")).toBeVisible();
  await page.getByRole("button", { name: "Refresh" }).click();
  await expect(page.getByTestId("report-card")).toHaveCount(0);
});
