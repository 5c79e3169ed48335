import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { markInsightsRead, saveSeenInsights } from "./insightMarks";
import { INSIGHT_POLL_INTERVAL_MS, type InsightRecord } from "./insightRecords";
import { PollLoop } from "./pollLoop";
import { DEFAULT_NOTIFICATION_PREFERENCES, type NotificationPreferences } from "./preferences";

function harness(answers: (InsightRecord[] | Error)[], preferences: Partial<NotificationPreferences> = {}) {
  const calls = { fetch: 0, toasts: [] as [string, string][], native: [] as [string, string][], permission: 0 };
  let unread = -1;
  const pending: (() => void)[] = [];
  const permission = { asked: false };
  const make = (gate = false) =>
    new PollLoop({
      organisationId: "org1",
      preferences: () => ({ ...DEFAULT_NOTIFICATION_PREFERENCES, ...preferences }),
      onUnread: (n) => (unread = n),
      toast: (t, b) => calls.toasts.push([t, b]),
      permission,
      fetchInsights: () => {
        const answer = answers[Math.min(calls.fetch, answers.length - 1)];
        calls.fetch += 1;
        const settle = () => (answer instanceof Error ? Promise.reject(answer) : Promise.resolve({ data: answer }));
        if (!gate) return settle();
        return new Promise((resolve, reject) => pending.push(() => settle().then(resolve, reject)));
      },
      ensurePermission: async () => {
        calls.permission += 1;
        return true;
      },
      sendNative: async (t, b) => {
        calls.native.push([t, b]);
        return true;
      },
    });
  return { calls, make, unread: () => unread, pending };
}

const insight = (id: string, severity = "high"): InsightRecord => ({ $id: id, title: `Insight ${id}`, severity });

describe("PollLoop", () => {
  beforeEach(() => {
    localStorage.clear();
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  it("takes what is there at an organisation's first poll as known, then announces what is new", async () => {
    const twenty = Array.from({ length: 20 }, (_, i) => insight(`i${i}`));
    const h = harness([twenty, [...twenty, insight("new")]]);
    const loop = h.make();
    loop.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.calls.toasts).toEqual([]);
    expect(h.unread()).toBe(20);
    await vi.advanceTimersByTimeAsync(INSIGHT_POLL_INTERVAL_MS);
    expect(h.calls.fetch).toBe(2);
    expect(h.calls.toasts).toEqual([["Insight new", "[HIGH] Insight new"]]);
    expect(h.calls.native).toEqual([["Insight new", "[HIGH] Insight new"]]);
    expect(h.calls.permission).toBe(1);
    loop.stop();

    // A poller created again for the organisation is past its first run.
    const again = harness([[...twenty, insight("new"), insight("newer")]]);
    const next = again.make();
    next.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(again.calls.toasts.map(([t]) => t)).toEqual(["Insight newer"]);
    next.stop();
  });

  it("with proactive off shows nothing but records everything as seen", async () => {
    saveSeenInsights("org1", {});
    const h = harness([[insight("a")]], { proactive: false });
    const loop = h.make();
    loop.start();
    await vi.advanceTimersByTimeAsync(0);
    loop.stop();
    expect(h.calls.toasts).toEqual([]);
    const on = harness([[insight("a")]]);
    const later = on.make();
    later.start();
    await vi.advanceTimersByTimeAsync(0);
    later.stop();
    expect(on.calls.toasts).toEqual([]);
  });

  it("with native off only toasts", async () => {
    saveSeenInsights("org1", {});
    const h = harness([[insight("a")]], { native: false });
    const loop = h.make();
    loop.start();
    await vi.advanceTimersByTimeAsync(0);
    loop.stop();
    expect(h.calls.toasts).toHaveLength(1);
    expect(h.calls.native).toEqual([]);
    expect(h.calls.permission).toBe(0);
  });

  it("keeps the badge through a failed poll and zeroes it on the read event", async () => {
    saveSeenInsights("org1", {});
    const h = harness([[insight("a"), insight("b")], new Error("down")]);
    const loop = h.make();
    loop.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.unread()).toBe(2);
    await vi.advanceTimersByTimeAsync(INSIGHT_POLL_INTERVAL_MS);
    expect(h.calls.fetch).toBe(2);
    expect(h.unread()).toBe(2);
    markInsightsRead("org1", [insight("a"), insight("b")]);
    expect(h.unread()).toBe(0);
    loop.stop();
  });

  it("runs a visibility poll after the one in flight, announcing each insight once and keeping one timer", async () => {
    saveSeenInsights("org1", {});
    const h = harness([[insight("a")]]);
    const loop = h.make(true);
    loop.start();
    Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
    document.dispatchEvent(new Event("visibilitychange"));
    expect(h.calls.fetch).toBe(1);
    h.pending.shift()!();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.calls.fetch).toBe(2);
    h.pending.shift()!();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.calls.toasts).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(1);
    loop.stop();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("discards an answer that lands after the loop stopped", async () => {
    saveSeenInsights("org1", {});
    const h = harness([[insight("a")]]);
    const loop = h.make(true);
    loop.start();
    loop.stop();
    h.pending.shift()!();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.calls.toasts).toEqual([]);
    expect(h.unread()).toBe(-1);
    expect(vi.getTimerCount()).toBe(0);
  });
});
