import { expect, test } from "@playwright/test";
import { admin } from "../helpers/backend";
import { launchHost, type HostSession } from "../helpers/desktop";
import { clickButton, signIn } from "../helpers/desktop-page";

/*
 * The offline copies in the real window: the web view keeps them in IndexedDB on the app's own
 * scheme, under the signed-in user, and signing out removes them.
 */
const SAVED_COPIES = `
  const done = arguments[arguments.length - 1];
  const open = indexedDB.open("velmora-offline");
  open.onerror = () => done({ error: String(open.error) });
  open.onsuccess = () => {
    const db = open.result;
    if (!db.objectStoreNames.contains("cache")) return done([]);
    const all = db.transaction("cache").objectStore("cache").getAll();
    all.onsuccess = () => { done(all.result.map((e) => ({ userId: e.userId, key: e.key }))); db.close(); };
    all.onerror = () => done({ error: String(all.error) });
  };
`;

let host: HostSession;

test.afterAll(async () => {
  await host?.quit();
});

test("History read in the window is kept for its user in IndexedDB and goes at sign-out", async () => {
  test.setTimeout(90_000);
  const email = `offline-desktop-${Date.now().toString(36)}@example.test`;
  const password = /password:\s*(\S+)/i.exec(admin("seed-demo", email))?.[1];
  expect(password, "seed-demo prints the password").toBeTruthy();

  host = await launchHost();
  await host.waitFor("return Boolean(document.querySelector('#email'))", 20_000);
  await signIn(host, email, password!);
  await host.waitFor(`return !!document.querySelector('[data-testid="chat-screen"]')`, 20_000);
  const userId = await host.execute<string>(`return JSON.parse(localStorage.getItem("velmora_offline_user") || "{}").userId || ""`);
  expect(userId).not.toBe("");

  await host.execute(`location.hash = "#/sessions"; return true;`);
  await host.waitFor(`return document.body.textContent.includes("No conversations yet")`, 20_000);
  await expect
    .poll(() => host.executeAsync(SAVED_COPIES), { timeout: 10_000 })
    .toEqual([{ userId, key: "history" }]);

  await clickButton(host, "Sign out");
  await host.waitFor("return Boolean(document.querySelector('#email'))", 20_000);
  expect(await host.executeAsync(SAVED_COPIES)).toEqual([]);
  expect(await host.execute(`return localStorage.getItem("velmora_offline_user")`)).toBeNull();
});
