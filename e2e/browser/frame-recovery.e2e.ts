import { expect, test, type Page } from "@playwright/test";
import { appUrl, deployment, suiteBackend } from "../helpers/backend";
import { mailTo, suiteOutbox } from "../helpers/outbox";
import { passVerification, serveStandInVerification } from "../fixtures/verification";

/*
 * "Forgot password?" end to end: the recovery mail lands in the backend's outbox, its link opens
 * the reset screen, and afterwards only the new password signs in and the account's earlier
 * session is gone.
 */

const OLD = "old-password-1";
const NEW = "new-password-2";

/** The recovery mail to `address` once the backend has written it (it mails in the background). */
async function recoveryLink(outbox: string, address: string): Promise<string> {
  let link = "";
  await expect
    .poll(() => {
      for (const mail of mailTo(outbox, address)) link = /(http\S+#\/recover\?userId=\S+)/.exec(mail)?.[1] ?? "";
      return link;
    })
    .not.toBe("");
  return link;
}

async function signIn(page: Page, email: string, password: string) {
  await expect(page.getByRole("heading", { name: "Sign in" })).toBeVisible();
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill(password);
  await passVerification(page);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
}

test("a password reset through the outbox's recovery mail", async ({ page, request }) => {
  const outbox = suiteOutbox();
  const email = `reset-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}@acme.example`;
  const headers = { "X-Appwrite-Project": deployment.projectId };
  const created = await request.post(`${suiteBackend().origin}/v1/account`, {
    headers,
    data: { userId: "unique()", email, password: OLD, name: "Reset" },
  });
  expect(created.status(), await created.text()).toBe(201);
  // A session elsewhere, which the reset must end.
  const elsewhere = await request.post(`${suiteBackend().origin}/v1/account/sessions/email`, { headers, data: { email, password: OLD } });
  expect(elsewhere.status()).toBe(201);
  const cookies = elsewhere.headers()["x-fallback-cookies"];
  const account = () => request.get(`${suiteBackend().origin}/v1/account`, { headers: { ...headers, "X-Fallback-Cookies": cookies } });
  expect((await account()).status()).toBe(200);

  await serveStandInVerification(page);
  await page.goto(`${appUrl()}/#/auth`);
  await page.getByRole("button", { name: "Forgot password?" }).click();
  await page.getByLabel("Email").fill(email);
  await page.getByRole("button", { name: "Send reset link" }).click();
  await expect(page.getByText(`If an account exists for ${email}`)).toBeVisible();

  const link = await recoveryLink(outbox, email);
  expect(link.startsWith(`${appUrl()}/#/recover?`) || link.startsWith(`${appUrl()}#/recover?`)).toBe(true);
  await page.goto(link);
  await page.getByLabel("New password", { exact: true }).fill(NEW);
  await page.getByLabel("New password again").fill(NEW);
  await page.getByRole("button", { name: "Set new password" }).click();
  await expect(page.getByText("Your password is changed")).toBeVisible();
  expect((await account()).status()).toBe(401);

  // The link is spent.
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await expect(page.getByRole("heading", { name: "Sign in" })).toBeVisible();
  await page.goto(link);
  await page.getByLabel("New password", { exact: true }).fill("third-password-3");
  await page.getByLabel("New password again").fill("third-password-3");
  await page.getByRole("button", { name: "Set new password" }).click();
  await expect(page.getByRole("alert")).toHaveText("This reset link has expired or was already used. Ask for a new one.");

  await page.getByRole("button", { name: "Back to sign in" }).click();
  await signIn(page, email, OLD);
  await expect(page.getByRole("alert")).toContainText("Invalid credentials");
  await page.reload();
  await signIn(page, email, NEW);
  // A bare account has no workspace yet: signed in, it goes on to onboarding.
  await expect.poll(() => page.evaluate(() => location.hash.replace(/^#/, "").split("?")[0])).toBe("/onboarding");
});
