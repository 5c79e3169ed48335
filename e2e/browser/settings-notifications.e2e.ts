import { expect, test } from "@playwright/test";
import { mailTo, suiteOutbox } from "../helpers/outbox";
import { signInToDemo } from "./chat-session";

/* A test e-mail from the Settings screen, delivered by the local backend into an outbox folder. */

test("send a test e-mail to the local outbox", async ({ page }) => {
  const outbox = suiteOutbox();
  await signInToDemo(page);
  await page.getByRole("link", { name: "Settings" }).click();
  const panel = page.getByRole("region", { name: "Notifications" });
  await expect(panel.getByText("Email: ready")).toBeVisible();

  const email = panel.getByRole("group", { name: "Email" });
  await email.getByRole("checkbox", { name: "Enabled" }).check();
  await expect(page.locator("[data-kind]")).toHaveText("Notification preferences saved.");
  const address = `ops-${Date.now().toString(36)}@acme.example`;
  await email.getByRole("textbox", { name: "Email address" }).fill(address);
  await email.getByRole("button", { name: "Send test email" }).click();
  await expect(page.locator("[data-kind]")).toHaveText("Test email notification sent.");

  const mail = mailTo(outbox, address);
  expect(mail).toHaveLength(1);
  const message = mail[0];
  expect(message).toContain("\r\nSubject: Velmora test notification\r\n");
  expect(message).toContain("This is a test notification from Velmora.");

  // The test stored the typed address along with the switch.
  await page.reload();
  await expect(page.getByRole("region", { name: "Notifications" }).getByRole("textbox", { name: "Email address" })).toHaveValue(address);
});
