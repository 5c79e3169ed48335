import { useEffect, useState } from "react";
import { apiGet } from "../services/api";
import { usagePath } from "../services/contract";
import { organisationOf } from "../services/identity";
import { USAGE_REFRESH_MS, type UsageSummary } from "./usageLevel";

/**
 * The organisation's usage, refreshed on a fixed interval. Every failure keeps the previous
 * answer: the meter is background information and never shows an error.
 */
export function useUsageSummary(): UsageSummary | null {
  const [summary, setSummary] = useState<UsageSummary | null>(null);

  useEffect(() => {
    let active = true;
    const refresh = async () => {
      try {
        const organisationId = await organisationOf();
        if (!organisationId || !active) return;
        const answer = await apiGet<UsageSummary>(usagePath(organisationId));
        if (active && answer && typeof answer === "object") setSummary(answer);
      } catch {
        /* keep what we had */
      }
    };
    void refresh();
    const timer = setInterval(() => void refresh(), USAGE_REFRESH_MS);
    return () => {
      active = false;
      clearInterval(timer);
    };
  }, []);

  return summary;
}
