import { spawn, execFileSync, type ChildProcess } from "node:child_process";
import { expect, test } from "@playwright/test";
import { admin } from "../helpers/backend";
import { launchHost, type HostSession } from "../helpers/desktop";
import { signIn } from "../helpers/desktop-page";

/*
 * The insight poller in the real window: a new insight above the threshold becomes a real
 * desktop notification, shown by notification-daemon on a D-Bus session bus of the test's own
 * (dbus-monitor records the Notify calls that reach it).
 */

let bus: ChildProcess | undefined;
let daemon: ChildProcess | undefined;
let monitor: ChildProcess | undefined;
let busAddress = "";
let seen = "";
let host: HostSession | undefined;

async function startBus(): Promise<{ process: ChildProcess; address: string }> {
  const child = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  const address = await new Promise<string>((done, fail) => {
    let text = "";
    child.stdout!.on("data", (b) => {
      text += String(b);
      if (text.includes("\n")) done(text.split("\n")[0].trim());
    });
    child.once("exit", () => fail(new Error("dbus-daemon exited")));
  });
  return { process: child, address };
}

function hasOwner(name: string): boolean {
  try {
    const out = execFileSync("dbus-send", [`--bus=${busAddress}`, "--print-reply", "--dest=org.freedesktop.DBus",
      "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", `string:${name}`], { encoding: "utf8" });
    return out.includes("boolean true");
  } catch {
    return false;
  }
}

test.beforeAll(async () => {
  ({ process: bus, address: busAddress } = await startBus());
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: busAddress };
  monitor = spawn("dbus-monitor", ["--address", busAddress, "interface='org.freedesktop.Notifications',member='Notify'"], {
    env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  monitor.stdout!.on("data", (b) => (seen += String(b)));
  daemon = spawn("/usr/lib/notification-daemon/notification-daemon", [], { env, stdio: "ignore" });
  await expect.poll(() => hasOwner("org.freedesktop.Notifications"), { timeout: 10_000 }).toBe(true);
});

test.afterAll(async () => {
  await host?.quit();
  for (const p of [monitor, daemon, bus]) p?.kill();
});

test("a new high insight shows a desktop notification and a toast", async () => {
  test.setTimeout(90_000);
  const email = `insights-desktop-${Date.now().toString(36)}@example.test`;
  const seeded = admin("seed-demo", email);
  const password = /password:\s*(\S+)/i.exec(seeded)?.[1];
  const organisationId = /organisation:\s+(\S+)/.exec(seeded)?.[1];
  expect(password && organisationId).toBeTruthy();

  host = await launchHost({ env: { DBUS_SESSION_BUS_ADDRESS: busAddress } });
  await host.waitFor("return Boolean(document.querySelector('#email'))", 20_000);
  await signIn(host, email, password!);
  // The poller's first look takes what is there as known.
  await host.waitFor(`return localStorage.getItem(arguments[0]) !== null`, 20_000, [`velmora_insight_seen:${organisationId}`]);
  expect(seen).not.toContain("Velmora Agent");

  const title = "Refund rate doubled in the South";
  admin("insight-add", organisationId!, "high", title);
  await host.execute(`document.dispatchEvent(new Event("visibilitychange")); return true;`);
  await expect.poll(() => seen, { timeout: 20_000 }).toContain(`string "${title}"`);
  expect(seen).toContain(`string "[HIGH] ${title}"`);
  await host.waitFor(`return document.body.textContent.includes("[HIGH] " + arguments[0]);`, 10_000, [title]);
});
