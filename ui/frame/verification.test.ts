import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { computeVerificationApplies, VERIFICATION_SCRIPT_URL } from "./verification";

describe("computeVerificationApplies", () => {
  it.each([
    [{ protocol: "https:", hostname: "app.velmora.example" }, "shellhost", true],
    [{ protocol: "http:", hostname: "127.0.0.1" }, "velmora", true],
    [{ protocol: "velmora:", hostname: "localhost" }, "velmora", false],
    [{ protocol: "https:", hostname: "velmora.localhost" }, "velmora", false],
    [{ protocol: "file:", hostname: "" }, "velmora", false],
    [undefined, "velmora", false],
  ])("%o with marker %s: %s", (location, marker, expected) => {
    expect(computeVerificationApplies(location, marker)).toBe(expected);
  });
});

describe("loadVerificationService", () => {
  type Loader = typeof import("./verification").loadVerificationService;
  let load: Loader;

  beforeEach(async () => {
    vi.resetModules();
    ({ loadVerificationService: load } = await import("./verification"));
  });

  afterEach(() => {
    delete (window as { grecaptcha?: unknown }).grecaptcha;
    document.head.querySelectorAll("script").forEach((s) => s.remove());
  });

  function addedScript(): HTMLScriptElement {
    const scripts = document.head.querySelectorAll("script");
    expect(scripts).toHaveLength(1);
    return scripts[0];
  }

  it("uses a reCAPTCHA already on the page once it is ready", async () => {
    const service = { ready: vi.fn((cb: () => void) => cb()), render: vi.fn(), reset: vi.fn() };
    (window as { grecaptcha?: unknown }).grecaptcha = service;
    await expect(load()).resolves.toBe(service);
    expect(document.head.querySelector("script")).toBeNull();
  });

  it("adds the explicit-render script once and resolves when it is ready", async () => {
    const first = load();
    const script = addedScript();
    expect(script.src).toBe(VERIFICATION_SCRIPT_URL);
    expect(script.async).toBe(true);
    expect(script.defer).toBe(true);
    expect(load()).toBe(first);

    let ready!: () => void;
    const service = { ready: (cb: () => void) => (ready = cb), render: vi.fn(), reset: vi.fn() };
    (window as { grecaptcha?: unknown }).grecaptcha = service;
    script.dispatchEvent(new Event("load"));
    ready();
    await expect(first).resolves.toBe(service);
  });

  it.each([
    ["the script cannot be loaded", "error", "Could not load reCAPTCHA"],
    ["the script loads without the global", "load", "reCAPTCHA failed to initialise"],
  ])("fails when %s, and does not retry", async (_, event, message) => {
    const first = load();
    addedScript().dispatchEvent(new Event(event));
    await expect(first).rejects.toThrow(message);
    await expect(load()).rejects.toThrow(message);
    expect(document.head.querySelectorAll("script")).toHaveLength(1);
  });
});
