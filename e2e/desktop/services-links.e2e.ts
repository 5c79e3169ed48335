import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "@playwright/test";
import { deployment } from "../helpers/backend";
import { launchHost, type HostSession } from "../helpers/desktop";

/*
 * Link handling in the real window. The system's default handler is whatever the desktop's
 * mimeapps.list names; for these tests that is a recording program, registered the standard
 * way in the host's own XDG directories, so the host's real opening path is what is observed.
 */

const PORTAL = `https://${deployment.portalHost}`;
let host: HostSession;
let opened: string;

function openedAddresses(): string[] {
  return existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean) : [];
}

async function waitForOpened(address: string): Promise<void> {
  await expect.poll(openedAddresses, { timeout: 10_000 }).toContain(address);
}

/** Puts a link on top of the current screen; the click lands on the span inside it. */
async function addLink(id: string, href: string, target: string | null): Promise<void> {
  await host.execute(
    `const [id, href, target] = arguments;
     const a = document.createElement("a");
     a.id = id;
     a.href = href;
     if (target) a.target = target;
     a.style.cssText = "position:fixed;top:8px;left:8px;z-index:2147483647;padding:12px;background:#fff;font-size:16px";
     const label = document.createElement("span");
     label.textContent = "open " + id;
     a.appendChild(label);
     document.querySelectorAll("a[id^=probe-]").forEach((old) => old.remove());
     document.body.appendChild(a);
     return true;`,
    [id, href, target],
  );
}

test.describe.configure({ mode: "serial" });

test.beforeAll(async () => {
  const dataHome = mkdtempSync(join(tmpdir(), "velmora-links-data-"));
  const configHome = mkdtempSync(join(tmpdir(), "velmora-links-config-"));
  opened = join(configHome, "opened.txt");
  const recorder = join(configHome, "record-opened");
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(recorder, 0o755);
  mkdirSync(join(dataHome, "applications"), { recursive: true });
  writeFileSync(
    join(dataHome, "applications", "velmora-test-opener.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recording opener\nExec=${recorder} %u\nNoDisplay=true\n` +
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n",
  );
  writeFileSync(
    join(configHome, "mimeapps.list"),
    "[Default Applications]\n" +
      ["http", "https", "mailto", "tel"].map((s) => `x-scheme-handler/${s}=velmora-test-opener.desktop\n`).join(""),
  );
  host = await launchHost({ dataHome, env: { XDG_CONFIG_HOME: configHome } });
  // The signed-out window settles on the sign-in route; a URL read before that redirect would
  // differ from one read after it for reasons that have nothing to do with the link.
  await host.waitFor("return location.hash === '#/auth' && document.getElementById('root').childElementCount > 0", 20_000);
});

test.afterAll(async () => {
  await host?.quit();
});

test('a click on a target "_blank" portal link goes to the system opener and the window keeps its screen', async () => {
  const before = await host.url();
  const address = `${PORTAL}/account`;
  await addLink("probe-portal", address, "_blank");
  await host.click("#probe-portal span");
  await waitForOpened(address);
  expect(await host.url()).toBe(before);
  expect(await host.execute("return Boolean(document.getElementById('probe-portal'))")).toBe(true);
  expect(await host.execute("return document.getElementById('root').childElementCount > 0")).toBe(true);
});

test("a mailto link with target _blank opens the mail program", async () => {
  await addLink("probe-mail", "mailto:support@velmora.example", "_blank");
  await host.click("#probe-mail");
  await waitForOpened("mailto:support@velmora.example");
});

test("an address outside the rule is not opened, and the refusal is logged as a warning", async () => {
  const answer = await host.invoke("shell.open", { url: "file:///etc/passwd" });
  expect(answer).toMatchObject({ ok: false });
  await expect
    .poll(() => {
      const log = join(host.logDir, "velmora-agent.log");
      return existsSync(log) ? readFileSync(log, "utf8") : "";
    })
    .toMatch(/\[WARN\] shell\.open: refused to open file:\/\/\/etc\/passwd/);
  expect(openedAddresses()).not.toContain("file:///etc/passwd");
});

test('a link without target "_blank" is left to the web view', async () => {
  const count = openedAddresses().length;
  const address = `https://${deployment.apiHost}/api/no-such-page`;
  await addLink("probe-inside", address, null);
  await host.click("#probe-inside span");
  await expect.poll(() => host.url(), { timeout: 10_000 }).toBe(address);
  expect(openedAddresses()).toHaveLength(count);
});
