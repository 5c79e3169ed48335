import { expect, type Page } from "@playwright/test";
import { admin, appUrl } from "../helpers/backend";
import { passVerification, serveStandInVerification } from "../fixtures/verification";

/**
 * A fresh demo account (a sales table seeded), signed in on the chat screen past its human check.
 * Returns the account's address.
 */
export async function signInToDemo(page: Page): Promise<string> {
  const email = `chat-${Date.now().toString(36)}-${Math.random().toString(16).slice(2, 6)}@acme.example`;
  const password = /password:\s+(\S+)/.exec(admin("seed-demo", email))?.[1];
  expect(password).toBeTruthy();
  await serveStandInVerification(page);
  await page.goto(`${appUrl()}/#/auth`);
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill(password!);
  await passVerification(page);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await verifyInChat(page);
  return email;
}

/** The chat's own human check on a web page; once per browser tab. */
export async function verifyInChat(page: Page): Promise<void> {
  await expect(page.getByText("Verify you're human")).toBeVisible();
  await passVerification(page);
  await expect(page.getByText("Verify you're human")).toBeHidden();
}

export async function ask(page: Page, question: string): Promise<void> {
  await page.getByLabel("Message").fill(question);
  await page.getByLabel("Message").press("Enter");
}

export const assistant = (page: Page) => page.getByTestId("message-assistant");
