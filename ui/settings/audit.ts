import { agentAuditPath } from "../services/contract";

export interface AuditEntry {
  id?: string;
  action?: string;
  resource?: string;
  summary?: string;
  status?: string;
  occurred_at?: string;
  createdAt?: string;
}

export async function loadAuditLog(apiGet: <T>(path: string) => Promise<T>): Promise<AuditEntry[]> {
  const answer = await apiGet<{ data?: unknown }>(agentAuditPath(25));
  return answer && Array.isArray(answer.data) ? (answer.data as AuditEntry[]) : [];
}

export const auditTitle = (e: AuditEntry): string =>
  `${(e.action || "agent action").replace(/[._]/g, " ")} · ${e.resource || "workspace"}`;
export const auditFailed = (e: AuditEntry): boolean => e.status === "failed" || e.status === "error";
export function auditTime(e: AuditEntry): string {
  const t = Date.parse(e.occurred_at || e.createdAt || "");
  return Number.isNaN(t) ? "" : new Date(t).toLocaleString();
}
