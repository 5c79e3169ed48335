import { expect, test } from "@playwright/test";
import { admin } from "../helpers/backend";
import { launchHost, type HostSession } from "../helpers/desktop";
import { signIn } from "../helpers/desktop-page";

/*
 * The app's keys in the real window, pressed through the window system: the menus show the keys
 * but leave them to the page, so Ctrl+K from inside the message box opens the command palette,
 * and the field keeps its text.
 */
const CONTROL = "\uE009";
const ESCAPE = "\uE00C";

const DIALOG = `return [...document.querySelectorAll('[role="dialog"]')].map((d) => d.getAttribute("aria-label")).join("|");`;

let host: HostSession;

test.afterAll(async () => {
  await host?.quit();
});

test("Ctrl+K opens the command palette in the window, also from the message box", async () => {
  test.setTimeout(90_000);
  const email = `keys-desktop-${Date.now().toString(36)}@example.test`;
  const password = /password:\s*(\S+)/i.exec(admin("seed-demo", email))?.[1];
  expect(password, "seed-demo prints the password").toBeTruthy();

  host = await launchHost();
  await host.waitFor("return Boolean(document.querySelector('#email'))", 20_000);
  await signIn(host, email, password!);
  await host.waitFor(`return !!document.querySelector('textarea[aria-label="Message"]:not([disabled])');`, 20_000);

  // From inside the message box, with text typed in it.
  await host.click('textarea[aria-label="Message"]');
  await host.type('textarea[aria-label="Message"]', "draft");
  await host.pressKeys([CONTROL, "k"]);
  await host.waitFor(`return document.activeElement && document.activeElement.closest('[role="dialog"][aria-label="Command palette"]');`);
  expect(await host.execute(`return document.querySelector('textarea[aria-label="Message"]').value;`)).toBe("draft");
  await host.pressKeys([ESCAPE]);
  await host.waitFor(`return !document.querySelector('[role="dialog"]');`);

  // Outside a field the help sheet and the screen keys answer too.
  await host.execute(`document.activeElement.blur(); return true;`);
  await host.pressKeys([CONTROL, "/"]);
  expect(await host.waitFor<string>(`${DIALOG.replace("return ", "const names = ")}; return names || false;`)).toBe("Keyboard shortcuts");
  await host.pressKeys([ESCAPE]);
  await host.waitFor(`return !document.querySelector('[role="dialog"]');`);
  await host.execute(`document.activeElement.blur(); return true;`);
  await host.pressKeys([CONTROL, "3"]);
  await host.waitFor(`return location.hash.startsWith("#/sessions");`);
});
