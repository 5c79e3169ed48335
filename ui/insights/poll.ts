/**
 * One poll of the insight poller as plain functions: which insights to announce, what the seen
 * map becomes, and the notification's title and body.
 */
import type { NotificationPreferences } from "./preferences";
import { insightKey, isInsightOpen, meetsSeverityThreshold, type InsightRecord } from "./insightRecords";
import { nowIso, type InsightMarks } from "./insightMarks";

export interface PollPlan {
  seen: InsightMarks;
  announce: InsightRecord[];
}

/**
 * Every insight is recorded as seen whether it is announced or not, so one that was closed,
 * below the threshold, or met on the first run is never announced later.
 */
export function planPoll(
  insights: InsightRecord[],
  seen: InsightMarks,
  firstRun: boolean,
  preferences: NotificationPreferences,
): PollPlan {
  const next: InsightMarks = { ...seen };
  const announce: InsightRecord[] = [];
  for (const insight of insights) {
    const key = insightKey(insight);
    if (
      !Object.prototype.hasOwnProperty.call(next, key) &&
      !firstRun &&
      isInsightOpen(insight) &&
      meetsSeverityThreshold(insight.severity, preferences.minSeverity)
    ) {
      announce.push(insight);
    }
    next[key] = insight.last_detected_at || insight.$createdAt || nowIso();
  }
  return { seen: next, announce };
}

export function announcementOf(announce: InsightRecord[]): { title: string; body: string } {
  const title = announce.length === 1 ? (announce[0].title ?? "") : `${announce.length} new insights from Velmora`;
  const body = announce
    .slice(0, 3)
    .map((insight) => `[${(insight.severity || "medium").toUpperCase()}] ${insight.title ?? ""}`)
    .join("\n");
  return { title, body };
}
