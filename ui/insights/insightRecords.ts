/**
 * The insight record as the Velmora API returns it, and the rules on status, severity and
 * identity that the poller and the AI Feed share.
 */
export interface InsightRecord {
  $id?: string;
  title?: string;
  description?: string;
  severity?: string;
  status?: string;
  fingerprint?: string;
  first_detected_at?: string;
  last_detected_at?: string;
  $createdAt?: string;
  occurrence_count?: number;
  recommended_actions?: string;
  evidence_json?: string;
  source_label?: string;
  verification_link?: string;
}

export const SEVERITY_RANK: Readonly<Record<string, number>> = Object.freeze({ high: 3, medium: 2, low: 1 });
export const CLOSED_INSIGHT_STATUSES: readonly string[] = Object.freeze(["resolved", "dismissed"]);
export const INSIGHT_POLL_INTERVAL_MS = 300_000;
export const INSIGHT_POLL_LIMIT = 50;

const rankOf = (severity: string | undefined): number =>
  Object.prototype.hasOwnProperty.call(SEVERITY_RANK, severity ?? "") ? SEVERITY_RANK[severity as string] : 2;

export function isInsightOpen(insight: InsightRecord): boolean {
  return !CLOSED_INSIGHT_STATUSES.includes(insight.status || "new");
}

/** A missing severity is "medium"; values outside the table rank like "medium" on both sides. */
export function meetsSeverityThreshold(severity: string | undefined, threshold: string | undefined): boolean {
  return rankOf(severity ?? "medium") >= rankOf(threshold);
}

export function insightKey(insight: InsightRecord): string {
  if (insight.fingerprint) return insight.fingerprint;
  if (insight.$id) return insight.$id;
  return insight.title ?? "";
}

/**
 * The insights of a list answer: `data`, else `insights`, else none; null entries and entries
 * without a title are dropped on arrival. The server's order is kept.
 */
export function insightsOf(answer: unknown): InsightRecord[] {
  const raw = answer !== null && typeof answer === "object" ? (answer as Record<string, unknown>) : {};
  const list = Array.isArray(raw.data) ? raw.data : Array.isArray(raw.insights) ? raw.insights : [];
  return list.filter(
    (item): item is InsightRecord =>
      item !== null && typeof item === "object" && typeof (item as InsightRecord).title === "string" && (item as InsightRecord).title !== "",
  );
}
