import { expect, test, type APIRequestContext, type Page } from "@playwright/test";
import { appUrl, deployment, suiteBackend } from "../helpers/backend";
import { passVerification, serveStandInVerification } from "../fixtures/verification";

/*
 * Sign-in, sign-up, the registration conversation and onboarding in the built interface as a
 * web page, against the suite's backend. Google's verification script is replaced by the
 * stand-in, whose tokens the local backend accepts.
 */

const PASSWORD = "correct-horse-1";

function uniqueEmail(tag: string): string {
  return `${tag}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}@acme.example`;
}

/** A plain Appwrite account, without organisation or membership. */
async function createBareAccount(request: APIRequestContext, email: string): Promise<void> {
  const response = await request.post(`${suiteBackend().origin}/v1/account`, {
    headers: { "X-Appwrite-Project": deployment.projectId },
    data: { userId: "unique()", email, password: PASSWORD, name: "Bare" },
  });
  expect(response.status(), await response.text()).toBe(201);
}

async function openAuth(page: Page) {
  await serveStandInVerification(page);
  await page.goto(`${appUrl()}/#/auth`);
  await expect(page.getByRole("heading", { name: "Sign in" })).toBeVisible();
}

async function signIn(page: Page, email: string) {
  await openAuth(page);
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill(PASSWORD);
  await passVerification(page);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
}

const hashPath = (page: Page) => page.evaluate(() => location.hash.replace(/^#/, "").split("?")[0]);

async function expectFrame(page: Page) {
  await expect(page.getByRole("navigation", { name: "Main" })).toBeVisible();
  await expect.poll(() => hashPath(page)).toBe("/");
}

test("creating an account with only e-mail and password lands on the chat", async ({ page }) => {
  const email = uniqueEmail("form");
  const registered = page.waitForRequest((r) => r.url().endsWith("/api/onboarding/register") && r.method() === "POST");
  await openAuth(page);
  await page.getByRole("button", { name: "Don't have an account? Sign up" }).click();
  await expect(page.getByRole("heading", { name: "Create account" })).toBeVisible();
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill(PASSWORD);

  await page.getByRole("button", { name: "Create account", exact: true }).click();
  await expect(page.getByText("Please complete the CAPTCHA verification.")).toBeVisible();

  await passVerification(page);
  await page.getByRole("button", { name: "Create account", exact: true }).click();
  const body = (await registered).postDataJSON();
  expect(body).toMatchObject({ name: email, email, organisationName: `${email}'s Organisation` });
  expect(body.captchaToken).toMatch(/^velmora-standin-[0-9a-f]{32}$/);
  await expectFrame(page);
  expect(await page.evaluate(() => [localStorage.getItem("velmora_token"), localStorage.getItem("velmora_user")])).toEqual([
    "appwrite-session",
    email,
  ]);
});

test("a refused sign-up shows the service's message and asks for a fresh check", async ({ page }) => {
  await openAuth(page);
  await page.getByRole("button", { name: "Don't have an account? Sign up" }).click();
  await page.getByLabel("Email").fill(uniqueEmail("short"));
  await page.getByLabel("Password").fill("short");
  await passVerification(page);
  await page.getByRole("button", { name: "Create account", exact: true }).click();
  await expect(page.getByRole("alert")).toHaveText("The password must be at least 8 characters long.");
  await expect(page.getByRole("checkbox", { name: "I'm not a robot" })).not.toBeChecked();
  await page.getByRole("button", { name: "Create account", exact: true }).click();
  await expect(page.getByRole("alert")).toHaveText("Please complete the CAPTCHA verification.");
});

test("after repeated wrong passwords the form says when to try again", async ({ page, request }) => {
  const email = uniqueEmail("throttled");
  await createBareAccount(request, email);
  await openAuth(page);
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill("wrong-password-1");
  // The backend lets an account fail a few times, then makes it wait and names the wait.
  for (let attempt = 0; attempt < 8; attempt += 1) {
    await passVerification(page);
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await expect(page.getByRole("alert")).toBeVisible();
    if (/Too many/.test(await page.getByRole("alert").innerText())) break;
  }
  await expect(page.getByRole("alert")).toHaveText(/^Too many sign-in attempts\. Try again in (\d+ seconds?|\d+ minutes?)\.$/);
});

test("a user without a workspace signs in, finishes onboarding and reaches the chat", async ({ page, request }) => {
  const email = uniqueEmail("bare");
  await createBareAccount(request, email);
  await signIn(page, email);
  await expect(page.getByRole("heading", { name: "What's your company name?" })).toBeVisible();
  await expect.poll(() => hashPath(page)).toBe("/onboarding");

  await page.getByPlaceholder("Acme Corp").fill("Bare Widgets");
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByPlaceholder("We manufacture widgets and sell them online...").fill("We sell widgets online.");
  await page.getByRole("button", { name: "Get Started" }).click();
  await expectFrame(page);
  expect(await page.evaluate(() => localStorage.getItem("velmora_onboarded"))).toBe("true");

  // The guard now finds the membership: a reload stays in the frame.
  await page.reload();
  await expectFrame(page);
});

test("opening /auth while signed in goes straight to the chat, and sign-out clears the markers", async ({ page, request }) => {
  const email = uniqueEmail("out");
  await createBareAccount(request, email);
  await signIn(page, email);
  await page.getByPlaceholder("Acme Corp").fill("Out Ltd");
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByPlaceholder("We manufacture widgets and sell them online...").fill("Consulting.");
  await page.getByRole("button", { name: "Get Started" }).click();
  await expectFrame(page);

  await page.goto(`${appUrl()}/#/auth`);
  await expectFrame(page);

  await page.getByRole("button", { name: "Sign out" }).click();
  await expect(page.getByRole("heading", { name: "Sign in" })).toBeVisible();
  expect(await page.evaluate(() => [localStorage.getItem("velmora_token"), localStorage.getItem("velmora_user")])).toEqual([
    null,
    null,
  ]);
  // The session is gone on the backend too: the guarded area sends us back.
  await page.goto(`${appUrl()}/#/data`);
  await expect.poll(() => hashPath(page)).toBe("/auth");
});

test("an unknown route is replaced by the chat route", async ({ page, request }) => {
  const email = uniqueEmail("lost");
  await createBareAccount(request, email);
  await signIn(page, email);
  await page.getByPlaceholder("Acme Corp").fill("Lost Ltd");
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByPlaceholder("We manufacture widgets and sell them online...").fill("Maps.");
  await page.getByRole("button", { name: "Get Started" }).click();
  await expectFrame(page);

  await page.evaluate(() => (location.hash = "#/sessions"));
  await expect.poll(() => hashPath(page)).toBe("/sessions");
  const before = await page.evaluate(() => history.length);
  await page.evaluate(() => (location.hash = "#/no/such/screen"));
  await expectFrame(page);
  // The unknown path's entry was replaced, not added on top: one step back is the previous screen.
  expect(await page.evaluate(() => history.length)).toBe(before + 1);
  await page.goBack();
  await expect.poll(() => hashPath(page)).toBe("/sessions");
});

test("the whole registration conversation creates the account and signs in", async ({ page }) => {
  const email = uniqueEmail("chat");
  await serveStandInVerification(page);
  await page.goto(`${appUrl()}/#/register`);
  await expect(page.getByRole("heading", { name: "Verify you're human" })).toBeVisible();
  await passVerification(page);
  await expect(page.getByRole("heading", { name: "Verify you're human" })).toBeHidden();

  const input = page.getByLabel("Your answer");
  const say = async (text: string) => {
    await input.fill(text);
    await input.press("Enter");
    await expect(page.getByText("Working…")).toBeHidden();
  };
  await expect(page.getByText("what's your name?")).toBeVisible();
  await say("Cleo Park");
  await say("not-an-email");
  await expect(page.getByText("That doesn't look like an email address.", { exact: false })).toBeVisible();
  await say(email);
  await expect(input).toHaveAttribute("type", "password");
  await say("short");
  await expect(page.getByText("too short", { exact: false })).toBeVisible();
  await say("a-much-longer-password");
  await expect(page.getByText("••••••••••••", { exact: true })).toBeVisible();
  await say("Park Analytics");

  await expect(page.getByText("Account ready for Park Analytics")).toBeVisible();
  await expect(page.getByText(`Signing you in as ${email}…`, { exact: false })).toBeVisible();
  await expectFrame(page);
});

test("when the verification script cannot load, the form says so and cannot be submitted", async ({ page }) => {
  await serveStandInVerification(page, { unavailable: true });
  await page.goto(`${appUrl()}/#/auth`);
  await expect(
    page.getByText("Human verification could not load. Check your connection and refresh the page."),
  ).toBeVisible();
  await page.getByLabel("Email").fill(uniqueEmail("blocked"));
  await page.getByLabel("Password").fill(PASSWORD);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await expect(page.getByRole("alert")).toHaveText("Please complete the CAPTCHA verification.");
});
