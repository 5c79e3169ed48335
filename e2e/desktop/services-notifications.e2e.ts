import { spawn, execFileSync, type ChildProcess } from "node:child_process";
import { expect, test } from "@playwright/test";
import { launchHost, type HostSession } from "../helpers/desktop";

/*
 * Desktop notifications in the real window, shown by a real notification server
 * (notification-daemon) on a D-Bus session bus of the test's own. dbus-monitor records the
 * Notify calls that reach the bus.
 */

let bus: ChildProcess | undefined;
let daemon: ChildProcess | undefined;
let monitor: ChildProcess | undefined;
let busAddress = "";
let seen = "";
let host: HostSession;

/** A private session bus; resolves to the bus process and its address. */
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

test.describe.configure({ mode: "serial" });

test.beforeAll(async () => {
  ({ process: bus, address: busAddress } = await startBus());
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: busAddress };
  monitor = spawn("dbus-monitor", [`--address`, busAddress, "interface='org.freedesktop.Notifications',member='Notify'"], {
    env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  monitor.stdout!.on("data", (b) => (seen += String(b)));
  daemon = spawn("/usr/lib/notification-daemon/notification-daemon", [], { env, stdio: "ignore" });
  await expect.poll(() => hasOwner("org.freedesktop.Notifications"), { timeout: 10_000 }).toBe(true);

  host = await launchHost({ env: { DBUS_SESSION_BUS_ADDRESS: busAddress } });
  await host.waitFor("return document.readyState === 'complete'");
});

test.afterAll(async () => {
  await host?.quit();
  for (const p of [monitor, daemon, bus]) p?.kill();
});

test("permission is granted, and the page's Notification object says so once loaded", async () => {
  expect(await host.invoke("notification.is_permission_granted")).toEqual({ ok: true, value: true });
  expect(await host.invoke("notification.request_permission")).toEqual({ ok: true, value: "granted" });
  expect(await host.invoke("notification.permission_state")).toEqual({ ok: true, value: "granted" });
  await host.waitFor("return window.Notification && window.Notification.permission === 'granted'");
  expect(await host.executeAsync("Notification.requestPermission().then(arguments[0])")).toBe("granted");
});

test("a notification with title and body appears on the desktop", async () => {
  const shown = await host.invoke("notification.notify", { title: "Revenue dropped", body: "Sales fell 12% this week" });
  expect(shown.ok, JSON.stringify(shown)).toBe(true);
  await expect.poll(() => seen, { timeout: 10_000 }).toContain('string "Revenue dropped"');
  expect(seen).toContain('string "Sales fell 12% this week"');
  expect(seen).toContain('string "Velmora Agent"');
  const active = await host.invoke("notification.get_active");
  expect(active).toMatchObject({ ok: true, value: [{ title: "Revenue dropped", body: "Sales fell 12% this week" }] });
});

test("the page's standard Notification forwards title and body to the host", async () => {
  await host.execute("new Notification('New insight', { body: 'Churn rose in March' }); return true;");
  await expect.poll(() => seen, { timeout: 10_000 }).toContain('string "New insight"');
  expect(seen).toContain('string "Churn rose in March"');
});

test("operations this desktop has no notion of answer a clear error", async () => {
  for (const op of ["notification.create_channel", "notification.list_channels", "notification.register_action_types"]) {
    const answer = await host.invoke(op, {});
    expect(answer, op).toMatchObject({ ok: false });
    expect((answer as { error: string }).error).toMatch(/not supported on this platform/);
  }
  expect(await host.invoke("notification.get_pending")).toEqual({ ok: true, value: [] });
});

test("without a notification server, permission is denied and nothing is shown", async () => {
  const empty = await startBus();
  const lonely = await launchHost({ env: { DBUS_SESSION_BUS_ADDRESS: empty.address } });
  try {
    await lonely.waitFor("return document.readyState === 'complete'");
    expect(await lonely.invoke("notification.is_permission_granted")).toEqual({ ok: true, value: false });
    expect(await lonely.invoke("notification.permission_state")).toEqual({ ok: true, value: "denied" });
    await lonely.waitFor("return window.Notification.permission === 'denied'");
    expect(await lonely.invoke("notification.notify", { title: "t", body: "b" })).toMatchObject({ ok: false });
  } finally {
    await lonely.quit();
    empty.process.kill();
  }
});
