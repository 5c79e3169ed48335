/** One organisation's monthly AI token usage, as GET /ai/usage answers it. */
export interface UsageSummary {
  tokensUsed: number;
  tokenLimit: number;
  percentage: number;
  throttled: boolean;
  accountType: string;
}

export type UsageLevel = "normal" | "warn" | "near" | "limit";

export const USAGE_REFRESH_MS = 20_000;

/** The percentage as displayed: the service may report more than 100 or less than 0. */
export function displayPercentage(summary: Pick<UsageSummary, "percentage">): number {
  const p = Number(summary.percentage);
  if (!Number.isFinite(p)) return 0;
  return Math.min(100, Math.max(0, p));
}

/** Throttling wins over the percentage: the service holds the organisation at its limit. */
export function usageLevel(summary: Pick<UsageSummary, "percentage" | "throttled">): UsageLevel {
  const p = displayPercentage(summary);
  if (summary.throttled || p >= 100) return "limit";
  if (p >= 90) return "near";
  if (p >= 70) return "warn";
  return "normal";
}

/** Short token counts for the meter: 1.3M, 2K, 950. */
export function formatTokenCount(n: number): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 1_000) return `${Math.floor(n / 1_000 + 0.5)}K`;
  return String(n);
}

/** Tailwind classes per level, kept in one place so the pill and the box agree. */
export const LEVEL_STYLES: Record<UsageLevel, { bar: string; border: string; text: string }> = {
  limit: { bar: "bg-danger", border: "border-danger/50", text: "text-danger" },
  near: {
    bar: "bg-orange-500",
    border: "border-orange-500/50",
    text: "text-orange-600 dark:text-orange-400",
  },
  warn: {
    bar: "bg-yellow-500",
    border: "border-yellow-500/50",
    text: "text-yellow-700 dark:text-yellow-400",
  },
  normal: { bar: "bg-accent", border: "border-line", text: "text-muted" },
};
