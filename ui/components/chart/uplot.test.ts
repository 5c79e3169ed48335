import { afterEach, describe, expect, it } from "vitest";
import { loadUplot } from "./uplot";

const proto = Object.getPrototypeOf(navigator) as object;
const language = Object.getOwnPropertyDescriptor(proto, "language")!;

afterEach(() => {
  Object.defineProperty(proto, "language", language);
});

describe("loadUplot", () => {
  it("loads where the web view's language is no tag Intl accepts, and gives the language back", async () => {
    // WebKitGTK under LANG=C reports the language "C"; uPlot also wants matchMedia, which jsdom lacks.
    Object.defineProperty(proto, "language", { get: () => "C", configurable: true });
    const media = { matches: false, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {} };
    Object.defineProperty(window, "matchMedia", { value: () => media, configurable: true });
    expect(() => new Intl.NumberFormat(navigator.language)).toThrow(RangeError);
    const uPlot = await loadUplot();
    expect(typeof uPlot).toBe("function");
    expect(navigator.language).toBe("C");
  });
});
