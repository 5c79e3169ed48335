import { expect, test } from "@playwright/test";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { launchHost } from "../helpers/desktop";

/* The web view's storage is persistent, under the user's data directory, and the host keeps its own log. */

test("local storage survives a restart of the host on the same data directory", async () => {
  const first = await launchHost();
  try {
    await first.waitFor("return document.readyState === 'complete'");
    await first.execute("localStorage.setItem('velmora:e2e', 'kept'); sessionStorage.setItem('velmora:e2e', 'gone');");
    // WebKit writes local storage in the background; give it a moment before the window closes.
    await new Promise((r) => setTimeout(r, 1_500));
  } finally {
    await first.quit();
  }
  expect(existsSync(join(first.dataHome, "org.velmora.agent", "webview"))).toBe(true);

  const second = await launchHost({ dataHome: first.dataHome, stateHome: first.stateHome });
  try {
    await second.waitFor("return document.readyState === 'complete'");
    expect(await second.execute("return [localStorage.getItem('velmora:e2e'), sessionStorage.getItem('velmora:e2e')]")).toEqual([
      "kept",
      null,
    ]);
  } finally {
    await second.quit();
  }
});

test("a fresh data directory starts with empty storage, and refusals land in the host's log", async () => {
  const host = await launchHost();
  try {
    await host.waitFor("return document.readyState === 'complete'");
    expect(await host.execute("return localStorage.getItem('velmora:e2e')")).toBeNull();
    const refused = await host.invoke("log.write", { level: "error", message: "page-written line" });
    expect(refused.ok).toBe(false);
    await host.waitFor("return true");
  } finally {
    await host.quit();
  }
  const logs = readdirSync(host.logDir).map((f) => readFileSync(join(host.logDir, f), "utf8")).join("");
  expect(logs).toContain("'log.write' is not allowed");
  expect(logs).not.toContain("page-written line");
});

test("the host's answers carry every kind of JSON value as it was sent", async () => {
  const host = await launchHost();
  const value = {
    text: ["", "plain", "naïve €", "😀 astral", "nul\u0000inside", "quote \" and \\ slash", "line\nbreak"],
    numbers: [0, -1, 1.5, -0.25, 2 ** 53 - 1, -(2 ** 31), 1e300],
    flags: [true, false, null],
    nested: { empty: {}, none: [], deep: [[{ a: [1, { b: "c" }] }]] },
    "key with spaces / ünïcode": "kept",
  };
  try {
    await host.waitFor("return document.readyState === 'complete'");
    const store = { rid: "bridge-kinds", path: "bridge-kinds.json", autoSave: false };
    expect((await host.invoke("store.load", store)).ok).toBe(true);
    expect((await host.invoke("store.set", { rid: store.rid, key: "v", value })).ok).toBe(true);
    expect(await host.invoke("store.get", { rid: store.rid, key: "v" })).toEqual({ ok: true, value });
    expect(await host.invoke("store.get", { rid: store.rid, key: "absent" })).toEqual({ ok: true, value: null });
  } finally {
    await host.quit();
  }
});
