import { expect, test, type Page } from "@playwright/test";
import { ask, assistant, signInToDemo } from "./chat-session";

/* Search against the local backend: a word that is only in an earlier answer finds the conversation. */

const answered = (page: Page, count: number) =>
  expect(assistant(page).nth(count - 1).getByTestId("message-footer")).toBeVisible({ timeout: 30_000 });

/** A word of the first answer that neither question nor the second answer holds. */
async function wordOnlyInFirstAnswer(page: Page, questions: string[]): Promise<string> {
  // The first answer's own text (what is stored), not its tables, charts or footer.
  const [first, second] = await Promise.all([
    assistant(page).nth(0).locator("header + div").innerText(),
    assistant(page).nth(1).innerText(),
  ]);
  const words = (text: string) => new Set(text.toLowerCase().match(/\p{L}{5,}/gu) ?? []);
  const elsewhere = new Set([...words(second), ...questions.flatMap((q) => [...words(q)])]);
  const word = [...words(first)].find((w) => !elsewhere.has(w));
  expect(word, `a word of its own in: ${first}`).toBeTruthy();
  return word!;
}

test("History and the palette find a conversation by a word of an answer and open it at that message", async ({ page }) => {
  await signInToDemo(page);
  const questions = ["Which region has the most revenue?", "How many orders are there?"];
  await ask(page, questions[0]);
  await answered(page, 1);
  await ask(page, questions[1]);
  await answered(page, 2);
  const conversation = await page.evaluate(() => location.hash.match(/^#\/c\/([^/?]+)/)?.[1]);
  expect(conversation).toBeTruthy();
  const word = await wordOnlyInFirstAnswer(page, questions);

  await page.getByRole("link", { name: "History" }).click();
  await page.getByLabel("Search conversations").fill(word);
  const hit = page.getByTestId("history-hit");
  await expect(hit).toHaveCount(1);
  await expect(hit).toContainText("Answer:");
  await expect(hit.locator("mark").first()).toHaveText(new RegExp(word, "i"));
  await hit.click();

  await expect.poll(() => page.evaluate(() => location.hash)).toBe(`#/c/${conversation}?message=1`);
  const found = page.locator("[data-found-message] > *");
  await expect(found).toHaveCount(1);
  await expect(found).toContainText(new RegExp(word, "i"));
  await expect(found).toBeInViewport();
  await expect(page.getByTestId("message-user")).toHaveCount(2);

  // The palette, opened by its window event, finds the same message as the word is typed.
  await page.getByRole("link", { name: "Reports" }).click();
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("velmora:command-palette")));
  const palette = page.getByRole("dialog", { name: "Command palette" });
  await expect(palette.getByRole("combobox")).toBeFocused();
  await page.keyboard.type(word.slice(0, -1));
  const option = palette.getByRole("option").filter({ hasText: "Message" });
  await expect(option).toHaveCount(1);
  await option.hover();
  await page.keyboard.press("Enter");
  await expect(palette).toBeHidden();
  await expect.poll(() => page.evaluate(() => location.hash)).toBe(`#/c/${conversation}?message=1`);
  await expect(page.locator("[data-found-message] > *")).toBeInViewport();

  await page.evaluate(() => window.dispatchEvent(new CustomEvent("velmora:command-palette")));
  // The event from a script is not a key press, so React renders the palette a moment later.
  await expect(palette.getByRole("combobox")).toBeFocused();
  await page.keyboard.press("Escape");
  await expect(palette).toBeHidden();
});
