import { beforeEach, describe, expect, it } from "vitest";
import { insightKey, insightsOf, isInsightOpen, meetsSeverityThreshold, type InsightRecord } from "./insightRecords";
import {
  countUnreadInsights,
  hasSeenInsights,
  loadReadInsights,
  loadSeenInsights,
  markInsightsRead,
  saveSeenInsights,
} from "./insightMarks";
import { announcementOf, planPoll } from "./poll";
import { DEFAULT_NOTIFICATION_PREFERENCES } from "./preferences";

const prefs = (minSeverity: "low" | "medium" | "high") => ({ ...DEFAULT_NOTIFICATION_PREFERENCES, minSeverity });

describe("severity and status", () => {
  it.each([
    ["high", "medium", true],
    ["medium", "medium", true],
    ["low", "medium", false],
    [undefined, "medium", true],
    [undefined, "high", false],
    ["critical", "medium", true],
    ["critical", "high", false],
    ["low", undefined, false],
    ["medium", "bogus", true],
    ["low", "low", true],
  ])("severity %s against %s: %s", (severity, threshold, expected) => {
    expect(meetsSeverityThreshold(severity, threshold)).toBe(expected);
  });

  it.each([
    [undefined, true],
    ["new", true],
    ["in_progress", true],
    ["resolved", false],
    ["dismissed", false],
  ])("status %s is open: %s", (status, open) => {
    expect(isInsightOpen({ title: "x", status })).toBe(open);
  });

  it("keys by fingerprint, then id, then title", () => {
    expect(insightKey({ fingerprint: "f", $id: "i", title: "t" })).toBe("f");
    expect(insightKey({ fingerprint: "", $id: "i", title: "t" })).toBe("i");
    expect(insightKey({ title: "t" })).toBe("t");
  });

  it("drops null and title-less items and reads data, else insights", () => {
    expect(insightsOf({ data: [null, { title: "" }, { $id: "a" }, { title: "kept" }] })).toEqual([{ title: "kept" }]);
    expect(insightsOf({ insights: [{ title: "b" }] })).toEqual([{ title: "b" }]);
    expect(insightsOf({})).toEqual([]);
    expect(insightsOf(null)).toEqual([]);
  });
});

describe("seen and read marks", () => {
  beforeEach(() => localStorage.clear());

  it("keeps each organisation's marks apart and tolerates bad stored values", () => {
    saveSeenInsights("org1", { a: "2025-01-01T00:00:00.000Z" });
    expect(hasSeenInsights("org1")).toBe(true);
    expect(hasSeenInsights("org2")).toBe(false);
    expect(loadSeenInsights("org2")).toEqual({});
    localStorage.setItem("velmora_insight_seen:org3", "not json");
    expect(hasSeenInsights("org3")).toBe(true);
    expect(loadSeenInsights("org3")).toEqual({});
    localStorage.setItem("velmora_insight_read:org3", "[1,2]");
    expect(loadReadInsights("org3")).toEqual({});
  });

  it("counts open unread insights and marking read clears them for that organisation only", () => {
    const list: InsightRecord[] = [
      { $id: "1", title: "One", last_detected_at: "2025-01-01T00:00:00.000Z" },
      { $id: "2", title: "Two", status: "resolved" },
      { title: "Same" },
      { title: "Same" },
    ];
    let events = 0;
    const onRead = () => (events += 1);
    window.addEventListener("velmora:insights-read", onRead);
    expect(countUnreadInsights("org1", list)).toBe(3);
    markInsightsRead("org1", [list[0], list[2]]);
    window.removeEventListener("velmora:insights-read", onRead);
    expect(events).toBe(1);
    // Reading one of two title-only insights reads both: they share a key.
    expect(countUnreadInsights("org1", list)).toBe(0);
    expect(countUnreadInsights("org2", list)).toBe(3);
    const read = loadReadInsights("org1");
    expect(read["1"]).toBe("2025-01-01T00:00:00.000Z");
    expect(read["Same"]).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });
});

describe("one poll", () => {
  const high = (n: number): InsightRecord[] =>
    Array.from({ length: n }, (_, i) => ({ $id: `h${i}`, title: `High ${i}`, severity: "high" }));

  it("announces nothing on the first run yet records every insight", () => {
    const plan = planPoll(high(20), {}, true, prefs("medium"));
    expect(plan.announce).toEqual([]);
    expect(Object.keys(plan.seen)).toHaveLength(20);
  });

  it("announces only new open insights at or above the threshold, and records the rest as seen", () => {
    const list: InsightRecord[] = [
      { $id: "known", title: "Known", severity: "high" },
      { $id: "new", title: "New", severity: "high", last_detected_at: "2025-02-02T00:00:00.000Z" },
      { $id: "closed", title: "Closed", severity: "high", status: "resolved" },
      { $id: "low", title: "Low", severity: "low" },
      { $id: "none", title: "No severity" },
    ];
    const plan = planPoll(list, { known: "x" }, false, prefs("medium"));
    expect(plan.announce.map((i) => i.$id)).toEqual(["new", "none"]);
    expect(Object.keys(plan.seen).sort()).toEqual(["closed", "known", "low", "new", "none"]);
    expect(plan.seen.new).toBe("2025-02-02T00:00:00.000Z");
    expect(planPoll(list, { known: "x" }, false, prefs("high")).announce.map((i) => i.$id)).toEqual(["new"]);
  });

  it("does not announce a finding again when it is detected again, and one title-only key once", () => {
    const first = planPoll([{ fingerprint: "fp", title: "Drop", severity: "high", last_detected_at: "2025-01-01T00:00:00Z" }], {}, false, prefs("low"));
    expect(first.announce).toHaveLength(1);
    const again = planPoll([{ fingerprint: "fp", title: "Drop", severity: "high", last_detected_at: "2025-01-02T00:00:00Z" }], first.seen, false, prefs("low"));
    expect(again.announce).toEqual([]);
    expect(again.seen.fp).toBe("2025-01-02T00:00:00Z");
    const twins = planPoll([{ title: "Twin" }, { title: "Twin" }], {}, false, prefs("low"));
    expect(twins.announce).toHaveLength(1);
  });

  it.each([
    [1, "High 0", "[HIGH] High 0"],
    [5, "5 new insights from Velmora", "[HIGH] High 0\n[HIGH] High 1\n[HIGH] High 2"],
  ])("%i new insights: title and body", (n, title, body) => {
    expect(announcementOf(high(n))).toEqual({ title, body });
  });

  it("labels a missing severity MEDIUM", () => {
    expect(announcementOf([{ title: "A" }, { title: "B", severity: "low" }]).body).toBe("[MEDIUM] A\n[LOW] B");
  });
});
