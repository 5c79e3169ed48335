import { useQuery } from "../components/useQuery";
import { apiGet } from "../services/api";
import { usagePath } from "../services/contract";
import { organisationOf } from "../services/identity";
import { USAGE_REFRESH_MS, type UsageSummary } from "./usageLevel";

async function loadUsage(): Promise<UsageSummary | undefined> {
  const organisationId = await organisationOf();
  if (!organisationId) return undefined;
  const answer = await apiGet<UsageSummary>(usagePath(organisationId));
  return answer && typeof answer === "object" ? answer : undefined;
}

/**
 * The organisation's usage, refreshed on a fixed interval. Every failure keeps the previous
 * answer: the meter is background information and never shows an error.
 */
export function useUsageSummary(): UsageSummary | null {
  return useQuery(loadUsage, { intervalMs: USAGE_REFRESH_MS }).data ?? null;
}
