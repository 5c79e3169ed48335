import { expect, test } from "@playwright/test";
import { signInToDemo } from "./chat-session";

/* The display name set in Settings is the one the frame names after a reload; the knowledge key is shown masked. */

test("a new display name shows in the frame after a reload; the key stays masked", async ({ page, context }) => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
  const email = await signInToDemo(page);
  const accountName = page.getByRole("complementary", { name: "Sidebar" }).getByTestId("account-name");
  await expect(accountName).toHaveAttribute("title", email);

  await page.getByRole("link", { name: "Settings" }).click();
  const profile = page.getByRole("region", { name: "Profile" });
  const name = `Jane ${Math.random().toString(16).slice(2, 8)}`;
  await profile.getByLabel("Display name").fill(name);
  await profile.getByRole("button", { name: "Save profile" }).click();
  await expect(page.locator("[data-kind]")).toHaveText("Profile updated.");
  await expect(accountName).not.toHaveText(name); // the frame reads the account once per start

  await page.reload();
  await expect(accountName).toHaveText(name);

  const keys = page.getByRole("region", { name: "Agent & knowledge keys" });
  const masked = keys.getByTestId("masked-key");
  await expect(masked).toHaveText(/^••••[0-9a-f]{4}$/);
  await keys.getByRole("button", { name: "Copy key" }).click();
  await expect(page.locator("[data-kind]")).toHaveText("API key copied to the clipboard.");
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  expect(copied).toMatch(/^vk_[0-9a-f]{48}$/);
  expect(copied.slice(-4)).toBe((await masked.textContent())!.slice(-4));
  await expect(page.getByText(copied)).toHaveCount(0);
});
