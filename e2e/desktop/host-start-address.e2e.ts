import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { expect, test } from "@playwright/test";
import { launchHost, type HostSession } from "../helpers/desktop";

/*
 * A velmora:// link given to the host at start (the desktop entry passes the clicked link as
 * %u): the password-recovery mail's link opens the window at the reset screen. Only the route
 * comes from the link; the secret in it shows up in neither the output nor the log files.
 */

const SECRET = "5ec4e7c0ffee0123456789abcdef5ec4e7c0ffee0123456789abcdef01234567";
const expire = encodeURIComponent(new Date(Date.now() + 3_600_000).toISOString());
const route = `#/recover?userId=u-deeplink&secret=${SECRET}&expire=${expire}`;

function logsOf(host: HostSession): string {
  let text = "";
  try {
    for (const f of readdirSync(host.logDir)) text += readFileSync(join(host.logDir, f), "utf8");
  } catch {
    /* no log directory yet */
  }
  return text;
}

async function withHost(address: string, body: (host: HostSession) => Promise<void>): Promise<void> {
  const host = await launchHost({ args: [address] });
  try {
    await body(host);
  } finally {
    await host.quit();
  }
  expect(host.output()).not.toContain(SECRET);
  const logs = logsOf(host);
  expect(logs).toContain("window 'main' loading velmora://localhost/index.html");
  expect(logs).not.toContain(SECRET);
}

test("a recovery link opens the window at the reset screen of the app's own document", async () => {
  test.setTimeout(90_000);
  await withHost(`velmora://localhost/index.html${route}`, async (host) => {
    await host.waitFor(
      `return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Set new password");`,
      20_000,
    );
    // The link's route arrived whole, on the embedded document.
    expect(await host.url()).toBe(`velmora://localhost/index.html${route}`);
    expect(await host.invoke("app.name")).toEqual({ ok: true, value: "Velmora Agent" });
    expect(host.output()).not.toContain("ignoring the start address");
  });
});

test("an address that is not the app's is ignored with a warning, and the window opens as usual", async () => {
  test.setTimeout(90_000);
  for (const address of [`velmora://evil.example/index.html${route}`, `https://localhost/index.html${route}`]) {
    await withHost(address, async (host) => {
      await host.waitFor(`return location.hash === "#/auth" && !!document.querySelector("#email");`, 20_000);
      expect((await host.url()).split("#")[0]).toBe("velmora://localhost/index.html");
      await expect.poll(() => host.output()).toContain("warning: ignoring the start address");
    });
  }
});
