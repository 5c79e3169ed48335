/**
 * Per organisation, in the web view's local storage: the insights the poller has already looked
 * at (seen) and the ones the user has had in front of them (read). Each map goes from an
 * insight's key to an ISO time; only the presence of a key is ever tested.
 */
import { insightKey, isInsightOpen, type InsightRecord } from "./insightRecords";

export type InsightMarks = Record<string, string>;

export const SEEN_PREFIX = "velmora_insight_seen:";
export const READ_PREFIX = "velmora_insight_read:";
export const INSIGHTS_READ_EVENT = "velmora:insights-read";

/** 2025-03-04T05:06:07.089Z */
export const nowIso = (): string => new Date().toISOString();

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

function loadMap(key: string): InsightMarks {
  try {
    const text = storage()?.getItem(key);
    if (text === null || text === undefined) return {};
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === "object" && !Array.isArray(value) ? { ...(value as InsightMarks) } : {};
  } catch {
    return {};
  }
}

function saveMap(key: string, map: InsightMarks): void {
  try {
    storage()?.setItem(key, JSON.stringify(map));
  } catch {
    // A full or unavailable storage only means marks are not kept.
  }
}

export function hasSeenInsights(organisationId: string): boolean {
  try {
    return storage()?.getItem(SEEN_PREFIX + organisationId) != null;
  } catch {
    return false;
  }
}

export const loadSeenInsights = (organisationId: string): InsightMarks => loadMap(SEEN_PREFIX + organisationId);
export const loadReadInsights = (organisationId: string): InsightMarks => loadMap(READ_PREFIX + organisationId);
export const saveSeenInsights = (organisationId: string, map: InsightMarks): void => saveMap(SEEN_PREFIX + organisationId, map);

export function markInsightsRead(organisationId: string, insights: InsightRecord[]): void {
  const map = loadReadInsights(organisationId);
  for (const insight of insights) map[insightKey(insight)] = insight.last_detected_at || nowIso();
  saveMap(READ_PREFIX + organisationId, map);
  try {
    window.dispatchEvent(new Event(INSIGHTS_READ_EVENT));
  } catch {
    // Nobody to tell.
  }
}

export function countUnreadInsights(organisationId: string, insights: InsightRecord[]): number {
  const read = loadReadInsights(organisationId);
  return insights.filter((insight) => isInsightOpen(insight) && !Object.prototype.hasOwnProperty.call(read, insightKey(insight)))
    .length;
}
