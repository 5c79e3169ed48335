import { expect, test } from "@playwright/test";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { admin } from "../helpers/backend";
import { signInToDemo } from "./chat-session";

/* A test e-mail from the Settings screen, delivered by the local backend into an outbox folder. */

test("send a test e-mail to the local outbox", async ({ page }) => {
  const outbox = mkdtempSync(join(tmpdir(), "velmora-outbox-"));
  admin("notify-outbox", outbox);
  try {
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

    const files = readdirSync(outbox).filter((f) => f.endsWith(".eml"));
    expect(files).toHaveLength(1);
    const message = readFileSync(join(outbox, files[0]), "utf8");
    expect(message).toContain(`\r\nTo: ${address}\r\n`);
    expect(message).toContain("\r\nSubject: Velmora test notification\r\n");
    expect(message).toContain("This is a test notification from Velmora.");

    // The test stored the typed address along with the switch.
    await page.reload();
    await expect(page.getByRole("region", { name: "Notifications" }).getByRole("textbox", { name: "Email address" })).toHaveValue(address);
  } finally {
    admin("notify-outbox", "off");
    rmSync(outbox, { recursive: true, force: true });
  }
});
