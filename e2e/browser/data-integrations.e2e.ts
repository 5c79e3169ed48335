import { expect, test, type Page } from "@playwright/test";
import { admin, appUrl } from "../helpers/backend";
import { passVerification, serveStandInVerification } from "../fixtures/verification";
import { startDemoApi, type DemoApi } from "./demo-api";

/*
 * The Integrations screen against the backend's real sync jobs and its fake outside system
 * (`admin demo-api`: an OAuth token endpoint and 45 paged orders on loopback).
 */

let demo: DemoApi;
test.beforeAll(async () => {
  demo = await startDemoApi();
});
test.afterAll(() => {
  demo?.process.kill("SIGTERM");
});

async function signInToDemo(page: Page): Promise<void> {
  const email = `integ-${Date.now().toString(36)}-${Math.random().toString(16).slice(2, 6)}@acme.example`;
  const password = /password:\s+(\S+)/.exec(admin("seed-demo", email))?.[1];
  expect(password).toBeTruthy();
  await serveStandInVerification(page);
  await page.goto(`${appUrl()}/#/auth`);
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill(password!);
  await passVerification(page);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await expect(page.getByRole("navigation", { name: "Main" })).toBeVisible();
}

test("an integration against the outside system is saved, tested and fetched, and its records show on the Data screen", async ({ page }) => {
  await signInToDemo(page);
  await page.goto(`${appUrl()}/#/integrations`);
  // The imported demo file is in the registry too: a card without endpoints or jobs.
  const fileCard = page.getByTestId("integration-card").filter({ hasText: "sales-2025" });
  await expect(fileCard).toContainText("No endpoints");
  await expect(fileCard.getByRole("button", { name: "Test" })).toBeDisabled();

  await page.getByRole("button", { name: "New integration" }).click();
  const editor = page.getByRole("region", { name: "Integration editor" });
  await editor.getByLabel("Name", { exact: true }).fill("Demo shop");
  await editor.getByLabel("Token URL").fill(demo.tokenUrl);
  await editor.getByLabel("Client ID").fill(demo.clientId);
  await editor.getByLabel("Client secret").fill(demo.clientSecret);
  await editor.getByLabel("Label").fill("Orders");
  await editor.getByLabel("Data URL").fill(demo.dataUrl);
  await editor.getByLabel("Method").selectOption("GET");
  await editor.getByLabel("Data type").fill("orders");
  await editor.getByRole("button", { name: "Save" }).click();
  await expect(editor).toBeHidden();

  const card = page.getByTestId("integration-card").filter({ hasText: "Demo shop" });
  await expect(card).toContainText("enabled");
  await expect(card).toContainText("Orders · GET");
  await card.getByRole("button", { name: "Test" }).click();
  await expect(card.getByTestId("integration-result")).toHaveText(/^Connection verified — Orders: \d+ sample rows, \d+ms$/);
  await card.getByRole("button", { name: "Fetch" }).click();
  await expect(card.getByTestId("integration-result")).toHaveText("Fetched and stored 45 record(s).");
  await expect(card).not.toContainText("last synced never");

  await page.goto(`${appUrl()}/#/data`);
  const source = page.getByTestId("source-card").filter({ hasText: "Orders" });
  await expect(source).toContainText("Connected · ORDERS · 45 records");
  await expect(source.getByTestId("source-status")).toHaveText("Ready");

  // The registry survives a reload of the screen as the screen wrote it.
  await page.goto(`${appUrl()}/#/integrations`);
  await expect(page.getByTestId("integration-card")).toHaveCount(2);
  page.once("dialog", (dialog) => void dialog.accept());
  await page.getByTestId("integration-card").filter({ hasText: "Demo shop" }).getByRole("button", { name: "Delete" }).click();
  await expect(page.getByTestId("integration-card")).toHaveCount(1);
});
