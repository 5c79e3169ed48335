import { expect, test, type Page } from "@playwright/test";
import { ask, assistant, signInToDemo } from "./chat-session";
import { demoRecords, startDemoApi, type DemoApi } from "./demo-api";

/*
 * Integrations seen from the chat: the analyst answering from records fetched from the fake
 * outside system, and the secure setup form in the conversation keeping the secret out of it.
 */

let demo: DemoApi;
test.beforeAll(async () => {
  demo = await startDemoApi();
});
test.afterAll(() => {
  demo?.process.kill("SIGTERM");
});

const main = (page: Page) => page.getByRole("navigation", { name: "Main" });

/** The conversation's `count`th answer is complete (an earlier answer's footer must not pass for it). */
async function answered(page: Page, count: number): Promise<void> {
  await expect(assistant(page)).toHaveCount(count, { timeout: 30_000 });
  await expect(assistant(page).last().getByTestId("message-footer")).toBeVisible({ timeout: 30_000 });
  await expect(assistant(page).last()).not.toHaveAttribute("data-error", "true");
}

test("the chat answers from the records an integration fetched", async ({ page }) => {
  const records = await demoRecords(demo);
  const quantity = records.reduce((sum, r) => sum + Number(r.quantity), 0);
  expect(records.length).toBeGreaterThan(20); // more than one page, so paging is part of the answer

  await signInToDemo(page);
  await main(page).getByRole("link", { name: "Integrations" }).click();
  await page.getByRole("button", { name: "New integration" }).click();
  const editor = page.getByRole("region", { name: "Integration editor" });
  await editor.getByLabel("Name", { exact: true }).fill("Demo shop");
  await editor.getByLabel("Token URL").fill(demo.tokenUrl);
  await editor.getByLabel("Client ID").fill(demo.clientId);
  await editor.getByLabel("Client secret").fill(demo.clientSecret);
  await editor.getByLabel("Label").fill("Orders");
  await editor.getByLabel("Data URL").fill(demo.dataUrl);
  await editor.getByLabel("Data type").fill("orders");
  await editor.getByRole("button", { name: "Save" }).click();
  const card = page.getByTestId("integration-card").filter({ hasText: "Demo shop" });
  await card.getByRole("button", { name: "Fetch" }).click();
  await expect(card.getByTestId("integration-result")).toHaveText(`Fetched and stored ${records.length} record(s).`);

  await main(page).getByRole("link", { name: "New Chat" }).click();
  await ask(page, "What is the total quantity of orders?");
  await answered(page, 1);
  await expect(assistant(page).last()).toContainText(String(quantity));
});

test("the setup form in the conversation saves a working integration without the secret reaching the chat", async ({ page }) => {
  const chatBodies: string[] = [];
  page.on("request", (request) => {
    if (new URL(request.url()).pathname.startsWith("/api/ai/chat")) chatBodies.push(request.postData() ?? "");
  });
  await signInToDemo(page);
  await ask(page, "Connect our shop's order system");
  const form = page.getByTestId("integration-form");
  await expect(form).toBeVisible({ timeout: 30_000 });
  await form.getByLabel("Integration name").fill("Shop orders");
  await form.getByLabel("Data endpoint URL").fill(demo.dataUrl);
  await form.getByLabel("Endpoint label").fill("Orders");
  await form.getByLabel("Data type").fill("orders");
  await form.getByLabel("Client ID").fill(demo.clientId);
  await form.getByLabel("Client secret").fill(demo.clientSecret);
  await form.getByLabel("Token URL (optional)").fill(demo.tokenUrl);
  await form.getByRole("button", { name: "Save securely" }).click();
  await expect(page.getByTestId("message-user").last()).toContainText("Shop orders");
  // Leaving before the follow-up is answered would end its stream with the reload below.
  await answered(page, 2);
  const conversation = page.url();
  expect(conversation).toMatch(/#\/c\/[^/?]+$/);
  const followUp = JSON.parse(chatBodies.filter(Boolean).at(-1) ?? "{}") as { conversationId?: string };
  expect(followUp.conversationId).toBe(decodeURIComponent(conversation.split("/c/")[1]));

  // In the registry with the secret that works: the outside system accepts the saved credentials.
  await main(page).getByRole("link", { name: "Integrations" }).click();
  const card = page.getByTestId("integration-card").filter({ hasText: "Shop orders" });
  await card.getByRole("button", { name: "Test" }).click();
  await expect(card.getByTestId("integration-result")).toHaveText(/^Connection verified — Orders: \d+ sample rows, \d+ms$/);

  // The conversation as stored holds no trace of it.
  await page.goto(conversation);
  await page.reload();
  // Both exchanges were stored in this one conversation: the follow-up was sent into it.
  await expect(page.getByTestId("message-user")).toHaveText([/Connect our shop's order system/, /Shop orders/]);
  await expect(assistant(page)).toHaveCount(2);
  expect(await page.locator("body").innerText()).not.toContain(demo.clientSecret);
  expect(chatBodies.length).toBeGreaterThan(1);
  for (const body of chatBodies) expect(body).not.toContain(demo.clientSecret);
});
