import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeTransport, jsonResponse, type FakeTransport } from "../tests/fakes/transport";

// The guest side of the host's forwarding, replaced by a fake whose `fetch` each test sets.
const host = vi.hoisted(() => ({ fetch: undefined as unknown }));
vi.mock("./host/http", () => ({
  get fetch() {
    return host.fetch;
  },
}));

import { isDesktopHost, onServiceReach, serviceFetch } from "./transport";

type Globals = { __VELMORA_INTERNALS__?: unknown; __VELMORA__?: unknown };
const globals = window as unknown as Globals;

let forwarded: FakeTransport;
let webView: FakeTransport;

beforeEach(() => {
  forwarded = createFakeTransport(() => jsonResponse({ via: "host" }));
  webView = createFakeTransport(() => jsonResponse({ via: "web view" }));
  host.fetch = forwarded.fetch;
  vi.stubGlobal("fetch", webView.fetch);
});

afterEach(() => {
  delete globals.__VELMORA_INTERNALS__;
  delete globals.__VELMORA__;
  vi.unstubAllGlobals();
});

describe("isDesktopHost", () => {
  it.each<[string, Globals, boolean]>([
    ["no globals", {}, false],
    ["bridge null", { __VELMORA_INTERNALS__: null }, false],
    ["bridge false", { __VELMORA_INTERNALS__: false }, false],
    ["both empty", { __VELMORA_INTERNALS__: null, __VELMORA__: false }, false],
    ["bridge object", { __VELMORA_INTERNALS__: { invoke() {} } }, true],
    ["public object only", { __VELMORA__: {} }, true],
    ["empty bridge, public object", { __VELMORA_INTERNALS__: null, __VELMORA__: { version: 1 } }, true],
  ])("%s → %s", (_name, set, want) => {
    Object.assign(globals, set);
    expect(isDesktopHost()).toBe(want);
  });
});

const post = (signal?: AbortSignal): RequestInit => ({
  method: "POST",
  headers: { "Content-Type": "application/json", "X-Appwrite-JWT": "t" },
  body: '{"a":1}',
  credentials: "include",
  signal,
});

describe("serviceFetch outside the desktop host", () => {
  it("uses the web view's fetch with the caller's options unchanged", async () => {
    const options = post();
    const response = await serviceFetch("https://api.example.test/api/x", options);
    await expect(response.json()).resolves.toEqual({ via: "web view" });
    expect(webView.fetch).toHaveBeenCalledWith("https://api.example.test/api/x", options);
    expect(forwarded.fetch).not.toHaveBeenCalled();
  });
});

describe("serviceFetch inside the desktop host", () => {
  beforeEach(() => {
    globals.__VELMORA_INTERNALS__ = { invoke() {} };
  });

  it("forwards through the host without credentials, everything else unchanged", async () => {
    const signal = new AbortController().signal;
    const response = await serviceFetch("https://api.example.test/api/x", post(signal));
    await expect(response.json()).resolves.toEqual({ via: "host" });
    expect(webView.fetch).not.toHaveBeenCalled();
    const [url, init] = forwarded.fetch.mock.calls[0];
    expect(url).toBe("https://api.example.test/api/x");
    expect(init).toEqual({ method: "POST", headers: post().headers, body: '{"a":1}', signal });
    expect(init).not.toHaveProperty("credentials");
  });

  it("hands back an HTTP error status from the host as a response, without falling back", async () => {
    forwarded.reply(jsonResponse({ error: "nope" }, 500));
    expect((await serviceFetch("https://api.example.test/api/x", post())).status).toBe(500);
    expect(webView.fetch).not.toHaveBeenCalled();
  });

  it.each([
    { name: "the host refuses the address", fail: () => forwarded.reply(new Error("address not allowed: https://elsewhere.test/")) },
    { name: "the host cannot reach the server", fail: () => forwarded.reply(new Error("Could not connect to server")) },
    { name: "the forwarded answer is lost", fail: () => forwarded.reply(new Error("connection reset while reading the head")) },
    { name: "the guest script has no fetch", fail: () => (host.fetch = undefined) },
  ])("falls back silently to the web view's fetch, credentials included: $name", async ({ fail }) => {
    fail();
    const errors = vi.spyOn(console, "error");
    const options = post();
    const response = await serviceFetch("https://api.example.test/api/x", options);
    await expect(response.json()).resolves.toEqual({ via: "web view" });
    expect(webView.fetch).toHaveBeenCalledWith("https://api.example.test/api/x", options);
    expect(errors).not.toHaveBeenCalled();
  });

  it("sends a POST whose forwarded answer was lost a second time, with the same body", async () => {
    forwarded.reply(new Error("answer lost"));
    await serviceFetch("https://api.example.test/api/x", post());
    expect([...forwarded.requests, ...webView.requests].map((r) => [r.method, r.body])).toEqual([
      ["POST", '{"a":1}'],
      ["POST", '{"a":1}'],
    ]);
  });

  it("surfaces the web view's error when both paths fail", async () => {
    forwarded.reply(new Error("refused"));
    webView.reply(new TypeError("Failed to fetch"));
    await expect(serviceFetch("https://api.example.test/api/x", post())).rejects.toThrow(new TypeError("Failed to fetch"));
  });

  it.each([
    {
      name: "already aborted",
      setup: (controller: AbortController) => {
        controller.abort();
        forwarded.reply(new DOMException("The operation was aborted.", "AbortError"));
      },
    },
    {
      name: "aborted while forwarded",
      setup: (controller: AbortController) =>
        forwarded.reply(() => {
          controller.abort();
          throw new DOMException("The operation was aborted.", "AbortError");
        }),
    },
  ])("never sends a cancelled request again ($name): it fails with an abort error", async ({ setup }) => {
    const controller = new AbortController();
    setup(controller);
    const error = await serviceFetch("https://api.example.test/api/x", post(controller.signal)).catch((e: unknown) => e);
    expect(error).toMatchObject({ name: "AbortError" });
    expect(webView.fetch).not.toHaveBeenCalled();
  });
});

describe("onServiceReach", () => {
  it("says after each request whether the service answered at all; a cancelled request says nothing", async () => {
    const heard: boolean[] = [];
    const stop = onServiceReach((reached) => heard.push(reached));
    webView.reply(jsonResponse({ error: "no" }, 503));
    await serviceFetch("https://api.example.test/api/x", post());
    webView.reply(new TypeError("Failed to fetch"));
    await serviceFetch("https://api.example.test/api/x", post()).catch(() => undefined);
    const controller = new AbortController();
    controller.abort();
    webView.reply(Object.assign(new Error("The operation was aborted."), { name: "AbortError" }));
    await serviceFetch("https://api.example.test/api/x", post(controller.signal)).catch(() => undefined);

    // Inside the host: a forwarded answer counts, and so does the fallback's failure.
    globals.__VELMORA_INTERNALS__ = { invoke() {} };
    await serviceFetch("https://api.example.test/api/x", post());
    forwarded.reply(new Error("Could not connect to server"));
    webView.reply(new TypeError("Failed to fetch"));
    await serviceFetch("https://api.example.test/api/x", post()).catch(() => undefined);
    stop();
    await serviceFetch("https://api.example.test/api/x", post());
    expect(heard).toEqual([true, false, true, false]);
  });
});
