import { expect, test } from "@playwright/test";
import { signInToDemo } from "./chat-session";

/* History against the local backend: a conversation started in the chat, renamed, reopened, deleted. */

test("a chat shows in History with its badge; rename, reopen and delete", async ({ page }) => {
  await signInToDemo(page);
  await page.getByLabel("Message").fill("How many orders are there?");
  await page.getByLabel("Message").press("Enter");
  await expect(page.getByTestId("message-assistant").last().getByTestId("message-footer")).toBeVisible({ timeout: 30_000 });

  await page.getByRole("link", { name: "History" }).click();
  const row = page.getByTestId("history-row");
  await expect(row).toHaveCount(1);
  await expect(row).toContainText("How many orders are there?");
  await expect(row.getByTestId("source-badge")).toHaveText("Agent");
  await expect(row).toContainText(/Just now|1m ago/);

  await row.getByRole("button", { name: "Rename" }).click();
  await row.getByRole("textbox").fill("  Order count  ");
  await row.getByRole("textbox").press("Enter");
  await expect(row).toContainText("Order count");
  // The new name is the service's: it survives a reload.
  await page.reload();
  await expect(page.getByTestId("history-row")).toContainText("Order count");

  await page.getByText("Order count").click();
  await expect.poll(() => page.evaluate(() => location.hash)).toMatch(/^#\/c\/[^/?]+$/);
  await expect(page.getByTestId("message-user").first()).toContainText("How many orders are there?");

  await page.getByRole("link", { name: "History" }).click();
  page.once("dialog", (d) => {
    expect(d.message()).toBe("Delete this conversation? This cannot be undone.");
    void d.accept();
  });
  await page.getByTestId("history-row").getByRole("button", { name: "Delete" }).click();
  await expect(page.getByText("No conversations yet. Start a chat and it will appear here.")).toBeVisible();
  await page.reload();
  await expect(page.getByText("No conversations yet. Start a chat and it will appear here.")).toBeVisible();
});
