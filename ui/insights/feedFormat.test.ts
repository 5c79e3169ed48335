import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  feedCounts,
  filterInsights,
  formatInsightStatus,
  formatRelativeTime,
  insightTime,
  parseEvidence,
  parseStepList,
  severityStyleKey,
  sortInsights,
  verificationUrl,
} from "./feedFormat";
import type { InsightRecord } from "./insightRecords";

const NOW = Date.parse("2025-06-15T12:00:00.000Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();

describe("formatRelativeTime", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ["missing", undefined, ""],
    ["unparsable", "yesterday", ""],
    ["59 seconds", ago(59_000), "Just now"],
    ["in the future", ago(-3_600_000), "Just now"],
    ["61 minutes", ago(61 * 60_000), "1h ago"],
    ["59 minutes", ago(59 * 60_000), "59m ago"],
    ["6 days 23 hours", ago((6 * 24 + 23) * 3_600_000), "6d ago"],
  ])("%s", (_name, iso, expected) => {
    expect(formatRelativeTime(iso)).toBe(expected);
  });

  it("shows the locale date from exactly seven days", () => {
    const iso = ago(7 * 86_400_000);
    expect(formatRelativeTime(iso)).toBe(new Date(iso).toLocaleDateString());
  });
});

describe("texts of a card", () => {
  it.each([
    [undefined, "New"],
    ["", "New"],
    ["in_progress", "In Progress"],
    ["resolved", "Resolved"],
    ["already_DONE", "Already DONE"],
  ])("status %s shows %s", (status, text) => {
    expect(formatInsightStatus(status)).toBe(text);
  });

  it("reads steps, evidence, styles and portal links", () => {
    expect(parseStepList(" Check stock \n\n  \nCall North\n")).toEqual(["Check stock", "Call North"]);
    expect(parseStepList(undefined)).toEqual([]);
    expect(parseEvidence('{"whyGenerated":"because"}')).toEqual({ whyGenerated: "because" });
    for (const bad of [undefined, "{oops", "[1]", "3", "null"]) expect(parseEvidence(bad)).toEqual({});
    expect(severityStyleKey("critical")).toBe("low");
    expect(severityStyleKey(undefined)).toBe("low");
    expect(severityStyleKey("medium")).toBe("medium");
    expect(verificationUrl("/checks/1", "https://portal")).toBe("https://portal/checks/1");
    expect(verificationUrl("https://x.example/a", "https://portal")).toBe("https://x.example/a");
  });
});

describe("insight times, order, counts and filters", () => {
  it("takes the first usable time", () => {
    expect(insightTime({ last_detected_at: "bad", first_detected_at: "2025-01-02T00:00:00Z" })).toBe(Date.parse("2025-01-02T00:00:00Z"));
    expect(insightTime({ $createdAt: "2025-01-03T00:00:00Z" })).toBe(Date.parse("2025-01-03T00:00:00Z"));
    expect(insightTime({})).toBe(0);
  });

  const list: InsightRecord[] = [
    { $id: "a", title: "A", severity: "high", last_detected_at: "2025-01-01T00:00:00Z" },
    { $id: "b", title: "B", severity: "high", status: "resolved", last_detected_at: "2025-01-03T00:00:00Z" },
    { $id: "c", title: "C", status: "in_progress" },
    { $id: "d", title: "D", severity: "medium", status: "dismissed" },
    { $id: "e", title: "E", severity: "HIGH", last_detected_at: "2025-01-03T00:00:00Z" },
  ];

  it("sorts newest first and keeps the server's order for equal times", () => {
    expect(sortInsights(list).map((i) => i.$id)).toEqual(["b", "e", "a", "c", "d"]);
  });

  it("counts over the whole list and filters", () => {
    expect(feedCounts(list)).toEqual({ open: 3, high: 1, closed: 2, total: 5 });
    expect(filterInsights(list, "open").map((i) => i.$id)).toEqual(["a", "c", "e"]);
    expect(filterInsights(list, "closed").map((i) => i.$id)).toEqual(["b", "d"]);
    expect(filterInsights(list, "all")).toHaveLength(5);
    expect(feedCounts([])).toEqual({ open: 0, high: 0, closed: 0, total: 0 });
  });
});
