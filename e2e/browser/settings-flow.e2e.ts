import { expect, test, type Page } from "@playwright/test";
import { signInToDemo } from "./chat-session";

/* The Settings screen against the local backend on a seeded demo workspace. */

const notice = (page: Page) => page.locator("[data-kind]");

test("profile, workspace and step limit take effect; the connection test passes and names a network failure", async ({ page }) => {
  await signInToDemo(page);
  await page.getByRole("link", { name: "Settings" }).click();
  const profile = page.getByRole("region", { name: "Profile" });
  await expect(profile.getByLabel("Display name")).toBeVisible();

  await profile.getByLabel("Display name").fill("Jane Analyst");
  await profile.getByRole("button", { name: "Save profile" }).click();
  await expect(notice(page)).toHaveText("Profile updated.");

  const workspace = page.getByRole("region", { name: "Workspace" });
  await workspace.getByLabel("Workspace name").fill("Southwind Traders");
  await workspace.getByRole("button", { name: "Save workspace" }).click();
  await expect(notice(page)).toHaveText("Workspace updated.");
  await workspace.getByRole("button", { name: "Save business context" }).click();
  await expect(notice(page)).toHaveText("Business context saved. Velmora will use it to tailor analysis and suggestions.");

  const agent = page.getByRole("region", { name: "Agent & AI Feed" });
  await agent.getByLabel("Maximum investigation steps").fill("2");
  await agent.getByRole("button", { name: "Save agent settings" }).click();
  await expect(notice(page)).toHaveText("Agent and AI Feed settings saved.");

  // Everything saved comes back from the services after a reload.
  await page.reload();
  await expect(page.getByRole("region", { name: "Profile" }).getByLabel("Display name")).toHaveValue("Jane Analyst");
  await expect(page.getByRole("region", { name: "Workspace" }).getByLabel("Workspace name")).toHaveValue("Southwind Traders");
  await expect(page.getByRole("region", { name: "Agent & AI Feed" }).getByLabel("Maximum investigation steps")).toHaveValue("2");

  const diagnostics = page.getByRole("region", { name: "Diagnostics" });
  await diagnostics.getByRole("button", { name: "Test API connection" }).click();
  await expect(diagnostics.getByTestId("connection-result")).toContainText("API reachable and authenticated.");
  // An unreachable service: the request never gets an answer.
  await page.route("**/api/ai/chat/conversations", (route) => route.abort("connectionrefused"));
  await diagnostics.getByRole("button", { name: "Test API connection" }).click();
  await expect(diagnostics.getByTestId("connection-result")).toContainText("Network or CORS failure");
  await page.unroute("**/api/ai/chat/conversations");

  await page.getByRole("link", { name: "New Chat" }).click();
  await expect(page.getByRole("heading", { name: "What should we look at for Southwind Traders today?" })).toBeVisible();
  const reply = page.waitForResponse((r) => r.url().endsWith("/api/ai/chat") && r.request().method() === "POST");
  await page.getByLabel("Message").fill("What are the top regions by revenue?");
  await page.getByLabel("Message").press("Enter");
  await expect(page.getByTestId("message-assistant").last().getByTestId("message-footer")).toBeVisible({ timeout: 30_000 });
  // The plan the agent streamed for this answer.
  const stream = await (await reply).text();
  const plan = /event: plan\.created\ndata: (.+)\n/.exec(stream)?.[1];
  expect(plan).toBeTruthy();
  const { steps, maxIterations } = JSON.parse(plan!) as { steps: unknown[]; maxIterations: number };
  expect(maxIterations).toBe(2);
  expect(steps.length).toBeGreaterThan(0);
  expect(steps.length).toBeLessThanOrEqual(2);
});
