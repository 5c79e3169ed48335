import { expect, test, type Page } from "@playwright/test";
import { admin, appUrl } from "../helpers/backend";
import { passVerification, serveStandInVerification } from "../fixtures/verification";

/*
 * The AI Feed against the backend's insight engine: a demo workspace with a planted drop in
 * one region, the poller's toast for a new high insight, and the unread badge.
 */

const DROP = "Revenue for Region North fell 41.9% in November 2025: 18,000 against 31,000 in October 2025";

async function signInWithPlantedDrop(page: Page): Promise<{ organisationId: string }> {
  const email = `feed-${Date.now().toString(36)}-${Math.random().toString(16).slice(2, 6)}@acme.example`;
  const seeded = admin("seed-demo", email);
  const password = /password:\s+(\S+)/.exec(seeded)?.[1];
  const organisationId = /organisation:\s+(\S+)/.exec(seeded)?.[1];
  expect(password && organisationId).toBeTruthy();
  admin("insights-seed", email);
  await serveStandInVerification(page);
  await page.goto(`${appUrl()}/#/auth`);
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill(password!);
  await passVerification(page);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await expect(page.getByText("Verify you're human")).toBeVisible();
  await passVerification(page);
  return { organisationId: organisationId! };
}

/** The poller has taken its first look: the organisation's seen map is stored. */
async function firstPollDone(page: Page, organisationId: string): Promise<void> {
  await expect
    .poll(() => page.evaluate((org) => localStorage.getItem(`velmora_insight_seen:${org}`) !== null, organisationId))
    .toBe(true);
}

test("generate finds the planted drop; investigating it opens a chat that explains it from the rows", async ({ page }) => {
  await signInWithPlantedDrop(page);
  await page.getByRole("link", { name: /AI Feed/ }).first().click();
  await expect(page.getByRole("heading", { name: "AI Feed" })).toBeVisible();

  await page.getByRole("button", { name: "Generate" }).click();
  const card = page.getByTestId("insight-card").filter({ hasText: DROP });
  await expect(card).toBeVisible();
  await expect(card.getByTestId("insight-severity")).toHaveText("Medium");
  await expect(card.getByTestId("insight-status")).toHaveText("New");
  await expect(card).toContainText("Why: Revenue for Region North changed by -41.9% from October 2025 to November 2025.");
  await expect(card).toContainText("Suggested next steps");
  // The daily run on the first load found it; Generate found it again.
  await expect(card).toContainText("Seen 2×");
  await expect(card).toContainText("regional-sales");

  // Found by the palette from another screen, the insight opens the feed at its card.
  await page.getByRole("link", { name: "History" }).click();
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("velmora:command-palette")));
  const palette = page.getByRole("dialog", { name: "Command palette" });
  await expect(palette.getByRole("combobox")).toBeFocused();
  await page.keyboard.type("Region North fell");
  await palette.getByRole("option").filter({ hasText: /^Insight/ }).filter({ hasText: "Region North fell 41.9%" }).click();
  await expect.poll(() => page.evaluate(() => location.hash)).toBe("#/feed");
  await expect(page.locator('[data-testid="insight-card"][aria-current="true"]')).toContainText(DROP);

  await card.getByRole("button", { name: "Investigate with agent" }).click();
  await expect.poll(() => page.evaluate(() => location.hash)).toMatch(/^#\/c\/[^/?]+/);
  const answers = page.getByTestId("message-assistant");
  await expect(answers.first()).toContainText("Revenue for Region North fell 41.9%");
  await expect(answers.first().getByRole("table")).toContainText("18,000");
  await expect(answers.first().getByRole("table")).toContainText("31,000");
  // The prepared question goes on in the same conversation, answered from the same rows.
  await expect(answers).toHaveCount(2, { timeout: 30_000 });
  await expect(answers.last()).toContainText("regional-sales");
  await expect(answers.last()).toContainText("North");
  await expect(answers.last().getByRole("table")).toContainText("18,000");
});

test("a new high insight brings a toast with View, and opening the feed clears the badge", async ({ page }) => {
  const { organisationId } = await signInWithPlantedDrop(page);
  await firstPollDone(page, organisationId);
  // The first poll takes what is there as known: no toast for it.
  await expect(page.getByText("new insights from Velmora")).toHaveCount(0);

  admin("insight-add", organisationId, "high", "Stock-out risk at the North warehouse");
  await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
  const toast = page.locator("[data-sonner-toast]").filter({ hasText: "Stock-out risk at the North warehouse" });
  await expect(toast).toBeVisible();
  await expect(toast).toContainText("[HIGH] Stock-out risk at the North warehouse");

  const badge = page.getByRole("complementary", { name: "Sidebar" }).getByTestId("feed-badge");
  await expect(badge).toHaveText(/^[1-9]\d*\+?$/);

  await toast.getByRole("button", { name: "View" }).click();
  await expect.poll(() => page.evaluate(() => location.hash)).toBe("#/feed");
  await expect(page.getByTestId("insight-card").filter({ hasText: "Stock-out risk at the North warehouse" })).toBeVisible();
  await expect(badge).toBeHidden();
});
