import { normaliseReport, type ReportRecord } from "./reportMarkdown";

/** What the Reports screen needs from the service layer; injected so tests drive it. */
export interface ReportsDeps {
  currentUserId(): Promise<string>;
  organisationOf(): Promise<string | undefined>;
  apiGet<T>(path: string): Promise<T>;
  apiDelete(path: string): Promise<unknown>;
  getSetting<T>(key: string, scope: { userId?: string; organisationId?: string }, fallback: T, strict?: boolean): Promise<T>;
  setSetting(key: string, value: unknown, scope: { userId?: string; organisationId?: string }): Promise<void>;
}

export const LEGACY_REPORTS_KEY = "agent_reports";

type Json = Record<string, unknown>;

const asText = (v: unknown) => (v == null ? "" : String(v));
const time = (iso: string) => {
  const t = Date.parse(iso);
  return Number.isNaN(t) ? -Infinity : t;
};

export function reportsListPath(userId: string, organisationId?: string): string {
  const params = new URLSearchParams();
  params.append("userId", userId);
  if (organisationId) params.append("organisationId", organisationId);
  params.append("limit", "100");
  return `/reports?${params.toString()}`;
}

/** A stored legacy entry as the screen holds it; missing members count as empty. */
function legacyRecord(entry: unknown): ReportRecord {
  const e = entry && typeof entry === "object" ? (entry as Json) : {};
  return {
    id: asText(e.id),
    title: asText(e.title),
    period: asText(e.period),
    content: asText(e.content),
    createdAt: asText(e.createdAt),
    legacy: true,
  };
}

/**
 * Service reports and the legacy list, newest first. A legacy entry whose id a service report
 * also has is that report's older copy and is shown once, as the service's. A time that does
 * not parse sorts last.
 */
export function mergeReports(service: ReportRecord[], legacyList: unknown): ReportRecord[] {
  const ids = new Set(service.map((r) => r.id));
  const legacy = (Array.isArray(legacyList) ? legacyList : []).map(legacyRecord).filter((r) => !ids.has(r.id));
  return [...service, ...legacy].sort((a, b) => time(b.createdAt) - time(a.createdAt));
}

export function createReportsApi(deps: ReportsDeps) {
  async function scope(failure: string) {
    const [userId, organisationId] = await Promise.all([deps.currentUserId(), deps.organisationOf()]);
    if (!userId) throw new Error(failure);
    return { userId, organisationId: organisationId || undefined };
  }

  async function loadReports(): Promise<ReportRecord[]> {
    const { userId, organisationId } = await scope("Sign in to view your reports.");
    const [answer, legacy] = await Promise.all([
      deps.apiGet<{ documents?: unknown }>(reportsListPath(userId, organisationId)),
      deps.getSetting<unknown>(LEGACY_REPORTS_KEY, { userId, organisationId }, []),
    ]);
    const documents = answer && Array.isArray(answer.documents) ? answer.documents : [];
    const service = documents.filter((d): d is Json => !!d && typeof d === "object").map((d) => normaliseReport(d));
    return mergeReports(service, legacy);
  }

  async function deleteReport(report: ReportRecord): Promise<void> {
    if (!report.legacy) {
      await deps.apiDelete(`/reports/${encodeURIComponent(report.id)}`);
      return;
    }
    const where = await scope("Sign in to delete this report.");
    // Read strictly: a failed read must never be taken for an empty list and written back.
    const stored = await deps.getSetting<unknown>(LEGACY_REPORTS_KEY, where, [], true);
    const list = Array.isArray(stored) ? stored : [];
    const kept = list.filter((e) => asText(e && typeof e === "object" ? (e as Json).id : undefined) !== report.id);
    await deps.setSetting(LEGACY_REPORTS_KEY, kept, where);
  }

  return { loadReports, deleteReport };
}

export type ReportsApi = ReturnType<typeof createReportsApi>;
