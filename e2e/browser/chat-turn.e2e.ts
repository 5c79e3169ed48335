import { expect, test, type Page } from "@playwright/test";
import { admin, deployment } from "../helpers/backend";
import { serveStandInVerification } from "../fixtures/verification";
import { ask, assistant, signInToDemo } from "./chat-session";

/*
 * The chat screen against the local backend's rule-based analyst, on a seeded demo workspace
 * (a sales table). The backend's chat switches are global, so these tests run one after another.
 */
test.describe.configure({ mode: "serial" });

const QUESTION = "What are the top regions by revenue?";

interface ProgressSeen {
  investigating: boolean;
  capabilities: boolean;
  toolRows: number;
  streaming: boolean;
}

/** Records, on every change of the page, what the progress block and the streaming answer show. */
async function recordProgress(page: Page): Promise<void> {
  await page.evaluate(() => {
    const seen = { investigating: false, capabilities: false, toolRows: 0, streaming: false };
    (window as unknown as { progressSeen: typeof seen }).progressSeen = seen;
    const look = () => {
      const block = document.querySelector('[data-testid="progress-block"]');
      const text = (block?.textContent ?? "").replace(/\u00a0/g, " ");
      seen.investigating ||= text.includes("Velmora · investigating");
      seen.capabilities ||= /\d+ capabilities available · up to \d+ steps/.test(text);
      seen.toolRows = Math.max(seen.toolRows, block?.querySelectorAll('[data-testid="tool-rows"] li').length ?? 0);
      seen.streaming ||= document.querySelector('[data-testid="message-streaming"]') !== null;
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}


test("agent mode: plan, tool rows and a streamed answer; regenerate, reopen by address, New Chat", async ({ page, context }) => {
  await signInToDemo(page);
  await expect(page.getByRole("heading", { name: "What should we look at for Northwind Outfitters today?" })).toBeVisible();
  await expect(page.getByRole("button", { name: "Agent", exact: true })).toHaveAttribute("aria-pressed", "true");
  // Suggestions follow the workspace's data sources.
  await expect(page.getByRole("button", { name: "Summarise sales-2025 and highlight what needs attention" })).toBeVisible();

  // The progress block shows only until the first text arrives, which can be a few milliseconds
  // after the tools report: what it showed is recorded as it happens and checked afterwards.
  await recordProgress(page);
  await ask(page, QUESTION);
  await expect(page.getByTestId("message-user")).toHaveText(/What are the top regions by revenue\?/);

  const answer = assistant(page).last();
  await expect(answer).toBeVisible({ timeout: 30_000 });
  const seen = await page.evaluate(() => (window as unknown as { progressSeen: ProgressSeen }).progressSeen);
  expect(seen.investigating).toBe(true);
  expect(seen.capabilities).toBe(true);
  expect(seen.toolRows).toBeGreaterThan(0);
  expect(seen.streaming).toBe(true);
  await expect(answer.getByTestId("message-footer")).toHaveText(/^[\d,]+ tokens · \d+\.\ds$/);
  await expect(page.getByTestId("session-tokens")).toHaveText(/^[\d,]+ tokens$/);
  await expect.poll(() => page.evaluate(() => location.hash)).toMatch(/^#\/c\/[^/?]+$/);
  const firstAnswer = await answer.innerText();
  expect(firstAnswer.length).toBeGreaterThan(20);

  await page.getByRole("button", { name: "Regenerate" }).click();
  await expect(page.getByRole("button", { name: "Regenerate" })).toBeVisible({ timeout: 30_000 });
  await expect(assistant(page)).toHaveCount(1);
  await expect(page.getByTestId("message-user")).toHaveCount(1);

  // Reopening the address in another tab loads the stored exchanges.
  const address = page.url();
  const other = await context.newPage();
  await serveStandInVerification(other);
  await other.goto(address);
  await expect(other.getByTestId("message-user").first()).toContainText(QUESTION);
  await expect(assistant(other).first()).toBeVisible();
  await expect(other.getByRole("button", { name: "Regenerate" })).toBeVisible();
  await other.close();

  await page.getByTitle("New chat").click();
  await expect.poll(() => page.evaluate(() => location.hash)).toBe("#/");
  await expect(page.getByRole("heading", { name: /What should we look at for Northwind Outfitters today\?/ })).toBeVisible();
  await expect(page.getByTestId("session-tokens")).toBeHidden();
});

test("stopping mid-answer keeps the text received so far", async ({ page }) => {
  admin("chat", "pace", "120");
  try {
    await signInToDemo(page);
    await ask(page, "Summarise sales-2025 and highlight what needs attention");
    const streaming = page.getByTestId("message-streaming");
    await expect(streaming).toBeVisible({ timeout: 30_000 });
    await expect.poll(async () => (await streaming.innerText()).length, { timeout: 20_000 }).toBeGreaterThan(30);
    await page.getByTitle("Stop").click();
    await expect(page.getByTitle("Send")).toBeVisible();
    const kept = assistant(page).last();
    await expect(kept).not.toHaveAttribute("data-error", "true");
    expect((await kept.innerText()).length).toBeGreaterThan(30);
    await expect(kept.getByTestId("message-footer")).toHaveCount(0);
  } finally {
    admin("chat", "pace", "12");
  }
});

test("exhausted AI credits show the service's message with the upgrade advice and its link", async ({ page }) => {
  await signInToDemo(page);
  admin("fault", "/api/ai/chat", "402", "AI_CREDITS_EXHAUSTED", "Monthly AI credits used up", "--times", "1");
  try {
    await ask(page, QUESTION);
    const failed = assistant(page).last();
    await expect(failed).toHaveAttribute("data-error", "true");
    await expect(failed).toContainText("Error: Monthly AI credits used up");
    await expect(failed).toContainText("Your AI credits are exhausted. Upgrade your plan to continue.");
    await expect(failed.getByRole("link", { name: "Upgrade your plan" })).toHaveAttribute(
      "href",
      `https://${deployment.portalHost}/account`,
    );
    await expect(page.getByRole("button", { name: "Agent", exact: true })).toHaveAttribute("aria-pressed", "true");
  } finally {
    admin("fault-clear", "/api/ai/chat");
  }
});

test("chat mode with a one-document JSON reply shows the whole answer at once", async ({ page }) => {
  await signInToDemo(page);
  await page.getByRole("button", { name: "Chat", exact: true }).click();
  await expect(page.getByRole("button", { name: "Chat", exact: true })).toHaveAttribute("aria-pressed", "true");
  admin("chat", "reply", "json");
  try {
    await ask(page, QUESTION);
    await expect(page.getByRole("button", { name: "Regenerate" })).toBeVisible({ timeout: 30_000 });
    const answer = assistant(page).last();
    await expect(answer).not.toHaveAttribute("data-error", "true");
    await expect(answer).toContainText("North");
    await expect(page.getByText(/· investigating/)).toHaveCount(0);
  } finally {
    admin("chat", "reply", "stream");
  }
});
