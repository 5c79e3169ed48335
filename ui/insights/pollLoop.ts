/**
 * The polling loop of one organisation: a poll at once, then one every five minutes and on each
 * return to visibility; the read event zeroes the unread count. Only one timer is ever pending,
 * and a visibility poll that arrives while another is in flight runs once after it, so no
 * insight is announced twice.
 */
import { apiGet } from "../services/api";
import { insightsPath } from "../services/contract";
import { INSIGHT_POLL_INTERVAL_MS, INSIGHT_POLL_LIMIT, insightsOf } from "./insightRecords";
import {
  INSIGHTS_READ_EVENT,
  countUnreadInsights,
  hasSeenInsights,
  loadSeenInsights,
  saveSeenInsights,
  type InsightMarks,
} from "./insightMarks";
import { ensureNotificationPermission, sendNativeNotification } from "./nativeNotifications";
import { announcementOf, planPoll } from "./poll";
import type { NotificationPreferences } from "./preferences";

export interface PollLoopOptions {
  organisationId: string;
  preferences: () => NotificationPreferences;
  onUnread: (count: number) => void;
  toast: (title: string, body: string) => void;
  /** Shared by every loop of one poller: permission is asked once per poller. */
  permission: { asked: boolean };
  fetchInsights?: () => Promise<unknown>;
  ensurePermission?: () => Promise<boolean>;
  sendNative?: (title: string, body: string) => Promise<boolean>;
}

export class PollLoop {
  private seen: InsightMarks = {};
  private firstRun = false;
  private stopped = false;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private inFlight = false;
  private again = false;
  private readonly onVisible = () => {
    if (document.visibilityState !== "visible") return;
    this.clearTimer();
    void this.poll();
  };
  private readonly onRead = () => this.options.onUnread(0);

  constructor(private readonly options: PollLoopOptions) {}

  start(): void {
    this.firstRun = !hasSeenInsights(this.options.organisationId);
    this.seen = loadSeenInsights(this.options.organisationId);
    document.addEventListener("visibilitychange", this.onVisible);
    window.addEventListener(INSIGHTS_READ_EVENT, this.onRead);
    void this.poll();
  }

  stop(): void {
    this.stopped = true;
    this.clearTimer();
    document.removeEventListener("visibilitychange", this.onVisible);
    window.removeEventListener(INSIGHTS_READ_EVENT, this.onRead);
  }

  private clearTimer(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  private schedule(): void {
    this.clearTimer();
    if (!this.stopped) this.timer = setTimeout(() => void this.poll(), INSIGHT_POLL_INTERVAL_MS);
  }

  async poll(): Promise<void> {
    if (this.stopped) return;
    if (this.inFlight) {
      this.again = true;
      return;
    }
    this.inFlight = true;
    try {
      await this.pollOnce();
    } catch {
      // A failed poll shows nothing and keeps the last count and seen map.
    } finally {
      this.inFlight = false;
    }
    if (this.stopped) return;
    if (this.again) {
      this.again = false;
      void this.poll();
    } else {
      this.schedule();
    }
  }

  private async pollOnce(): Promise<void> {
    const { organisationId, permission } = this.options;
    const preferences = this.options.preferences();
    const answer = await (this.options.fetchInsights ?? (() => apiGet<unknown>(insightsPath(INSIGHT_POLL_LIMIT))))();
    if (this.stopped) return;
    const insights = insightsOf(answer);
    this.options.onUnread(countUnreadInsights(organisationId, insights));
    const plan = planPoll(insights, this.seen, this.firstRun, preferences);
    this.seen = plan.seen;
    saveSeenInsights(organisationId, plan.seen);
    // The insights there at the first poll are known now; later polls of this loop announce.
    this.firstRun = false;
    if (plan.announce.length === 0 || !preferences.proactive) return;
    const { title, body } = announcementOf(plan.announce);
    if (preferences.native && !permission.asked) {
      permission.asked = true;
      await (this.options.ensurePermission ?? ensureNotificationPermission)();
    }
    if (preferences.native) await (this.options.sendNative ?? sendNativeNotification)(title, body);
    this.options.toast(title, body);
  }
}
