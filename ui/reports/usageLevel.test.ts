import { describe, expect, it } from "vitest";
import { displayPercentage, formatTokenCount, usageLevel } from "./usageLevel";

describe("formatTokenCount", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1K"],
    [1499, "1K"],
    [1500, "2K"],
    [999_999, "1000K"],
    [1_000_000, "1.0M"],
    [1_250_000, "1.3M"],
    [1_234_567, "1.2M"],
    [2_000_000, "2.0M"],
  ])("%d reads %s", (n, text) => {
    expect(formatTokenCount(n)).toBe(text);
  });
});

describe("usageLevel", () => {
  it.each([
    [69, false, "normal", 69],
    [70, false, "warn", 70],
    [89.9, false, "warn", 89.9],
    [90, false, "near", 90],
    [100, false, "limit", 100],
    [130, false, "limit", 100],
    [-5, false, "normal", 0],
    [40, true, "limit", 40],
  ] as const)("%d%% throttled=%s is %s, shown as %d", (percentage, throttled, level, shown) => {
    expect(usageLevel({ percentage, throttled })).toBe(level);
    expect(displayPercentage({ percentage })).toBe(shown);
  });

  it("treats a missing percentage as 0", () => {
    expect(displayPercentage({ percentage: undefined as unknown as number })).toBe(0);
    expect(usageLevel({ percentage: undefined as unknown as number, throttled: false })).toBe("normal");
  });
});
