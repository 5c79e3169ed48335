/** What the AI Feed shows of an insight: times, status, steps, evidence, counts and filters. */
import { CLOSED_INSIGHT_STATUSES, isInsightOpen, type InsightRecord } from "./insightRecords";

export type FeedFilter = "open" | "all" | "closed";

export function formatRelativeTime(iso: string | undefined | null): string {
  if (!iso) return "";
  const time = Date.parse(iso);
  if (Number.isNaN(time)) return "";
  const d = Date.now() - time;
  if (d < 60_000) return "Just now";
  if (d < 3_600_000) return `${Math.floor(d / 60_000)}m ago`;
  if (d < 86_400_000) return `${Math.floor(d / 3_600_000)}h ago`;
  if (d < 604_800_000) return `${Math.floor(d / 86_400_000)}d ago`;
  return new Date(time).toLocaleDateString();
}

export function formatInsightStatus(status: string | undefined | null): string {
  if (!status) return "New";
  return status
    .replace(/_/g, " ")
    .split(" ")
    .map((word) => (word ? word[0].toUpperCase() + word.slice(1) : word))
    .join(" ");
}

export function parseStepList(text: string | undefined | null): string[] {
  if (!text) return [];
  return text
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");
}

export function parseEvidence(text: string | undefined | null): Record<string, unknown> {
  if (!text) return {};
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export function insightTime(insight: InsightRecord): number {
  for (const value of [insight.last_detected_at, insight.first_detected_at, insight.$createdAt]) {
    if (!value) continue;
    const time = Date.parse(value);
    if (!Number.isNaN(time)) return time;
  }
  return 0;
}

/** Newest first; equal times keep the server's order (Array.prototype.sort is stable). */
export function sortInsights(insights: InsightRecord[]): InsightRecord[] {
  return [...insights].sort((a, b) => insightTime(b) - insightTime(a));
}

export interface FeedCounts {
  open: number;
  high: number;
  closed: number;
  total: number;
}

export function feedCounts(insights: InsightRecord[]): FeedCounts {
  const open = insights.filter(isInsightOpen);
  return {
    open: open.length,
    high: open.filter((insight) => insight.severity === "high").length,
    closed: insights.length - open.length,
    total: insights.length,
  };
}

export function filterInsights(insights: InsightRecord[], filter: FeedFilter): InsightRecord[] {
  if (filter === "all") return insights;
  const closed = (insight: InsightRecord) => CLOSED_INSIGHT_STATUSES.includes(insight.status ?? "");
  return insights.filter((insight) => (filter === "closed" ? closed(insight) : !closed(insight)));
}

export type SeverityStyleKey = "high" | "medium" | "low";

export const SEVERITY_STYLES: Readonly<Record<SeverityStyleKey, { card: string; badge: string; label: string }>> = Object.freeze({
  high: { card: "border-danger/40 bg-danger-soft", badge: "bg-danger text-white", label: "High" },
  medium: { card: "border-warn/40 bg-warn-soft", badge: "bg-warn text-white", label: "Medium" },
  low: { card: "border-line bg-surface", badge: "bg-surface-2 text-muted", label: "Low" },
});

/** A missing severity, and any other value, takes the low style. */
export function severityStyleKey(severity: string | undefined): SeverityStyleKey {
  return severity === "high" || severity === "medium" ? severity : "low";
}

/** A link beginning with "http" opens unchanged; anything else is a path on the portal. */
export function verificationUrl(link: string, portalUrl: string): string {
  return link.startsWith("http") ? link : portalUrl + link;
}
