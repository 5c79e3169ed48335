import { expect, test, type Page } from "@playwright/test";
import { appUrl } from "../helpers/backend";
import { passVerification, serveStandInVerification } from "../fixtures/verification";

/* The frame's layout on a narrow window: top bar, and the sliding navigation panel. */

async function signUp(page: Page) {
  await serveStandInVerification(page);
  await page.goto(`${appUrl()}/#/auth`);
  await page.getByRole("button", { name: "Don't have an account? Sign up" }).click();
  await page.getByLabel("Name").fill("Narrow Nia");
  await page.getByLabel("Organisation / client").fill("Narrow Co");
  await page.getByLabel("Email").fill(`narrow-${Date.now().toString(36)}@acme.example`);
  await page.getByLabel("Password").fill("correct-horse-1");
  await passVerification(page);
  await page.getByRole("button", { name: "Create account", exact: true }).click();
}

test.use({ viewport: { width: 420, height: 800 } });

test("on a narrow window the panel opens from the top bar and closes on navigation", async ({ page }) => {
  await signUp(page);
  const sidebar = page.getByRole("complementary", { name: "Sidebar" });
  const open = page.getByRole("button", { name: "Open navigation" });
  await expect(open).toBeVisible();
  await expect(sidebar).toBeHidden();
  await expect(page.getByRole("button", { name: "AI Feed" })).toBeVisible();

  await open.click();
  await expect(sidebar).toBeVisible();
  const box = await sidebar.boundingBox();
  expect(box && box.width).toBeLessThanOrEqual(420 * 0.85 + 0.5);
  await sidebar.getByRole("link", { name: "History" }).click();
  await expect.poll(() => page.evaluate(() => location.hash)).toBe("#/sessions");
  await expect(sidebar).toBeHidden();

  await open.click();
  await expect(sidebar).toBeVisible();
  await page.getByRole("button", { name: "Close navigation" }).click();
  await expect(sidebar).toBeHidden();

  await open.click();
  await page.getByTestId("navigation-backdrop").click({ position: { x: 400, y: 400 } });
  await expect(sidebar).toBeHidden();
});

test("on a wide window the sidebar stays and the top bar is gone", async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await signUp(page);
  await expect(page.getByRole("complementary", { name: "Sidebar" })).toBeVisible();
  await expect(page.getByRole("button", { name: "Open navigation" })).toBeHidden();
  await expect(page.getByTitle("Frontend build time")).toHaveText(/^Build: /);
});
