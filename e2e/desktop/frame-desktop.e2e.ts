import { expect, test } from "@playwright/test";
import { launchHost } from "../helpers/desktop";
import { clickButton, fill } from "../helpers/desktop-page";

/*
 * Sign-up and sign-in inside the real window: no verification widget (the answer is
 * "desktop", which the local backend accepts), and a session that survives a restart because
 * the web view's storage lives in the host's data directory.
 */

const PASSWORD = "correct-horse-1";

// The window opens index.html without a fragment, which is the route "/" too.
const inFrame = `return (location.hash === "#/" || location.hash === "") && !!document.querySelector('nav[aria-label="Main"]');`;
const onSignIn = `return location.hash === "#/auth" && !!document.querySelector("#email");`;

test("sign up and sign in inside the window, and stay signed in across a restart", async () => {
  test.setTimeout(120_000);
  const email = `desk-${Date.now().toString(36)}@acme.example`;
  let host = await launchHost();
  try {
    await host.waitFor(onSignIn, 20_000);
    // No widget and no verification script inside the host.
    expect(
      await host.execute(
        `return !document.querySelector('[data-testid="human-verification"], iframe, script[src*="recaptcha"]');`,
      ),
    ).toBe(true);

    await clickButton(host, "Don't have an account? Sign up");
    await host.waitFor(`return !!document.querySelector("#name");`);
    await fill(host, "#name", "Desk Dana");
    await fill(host, "#email", email);
    await fill(host, "#password", PASSWORD);
    await clickButton(host, "Create account");
    await host.waitFor(inFrame, 20_000);

    await clickButton(host, "Sign out");
    await host.waitFor(onSignIn, 10_000);
    expect(await host.execute(`return [localStorage.getItem("velmora_token"), localStorage.getItem("velmora_user")];`)).toEqual([
      null,
      null,
    ]);

    // A failed sign-in leaves the form usable at once: the fresh widget answers "desktop" again.
    await fill(host, "#email", email);
    await fill(host, "#password", "wrong-password");
    await clickButton(host, "Sign in");
    await host.waitFor(`return document.querySelector('[role="alert"]')?.textContent.includes("Invalid credentials");`);
    await fill(host, "#password", PASSWORD);
    await clickButton(host, "Sign in");
    await host.waitFor(inFrame, 20_000);
    expect(await host.execute(`return localStorage.getItem("velmora_user");`)).toBe(email);

    const { dataHome, stateHome } = host;
    await host.quit();
    host = await launchHost({ dataHome, stateHome });
    await host.waitFor(inFrame, 20_000);
  } finally {
    await host.quit();
  }
});

test("the registration conversation starts at once inside the window", async () => {
  const host = await launchHost();
  try {
    await host.waitFor(onSignIn, 20_000);
    await host.execute(`location.hash = "#/register";`);
    await host.waitFor(`return document.body.innerText.includes("what's your name?");`, 20_000);
    expect(await host.execute(`return document.body.innerText.includes("Verify you're human");`)).toBe(false);
  } finally {
    await host.quit();
  }
});
