import { Brain, ExternalLink, TriangleAlert } from "lucide-react";
import { PORTAL_URL } from "../services/config";
import { useUsageSummary } from "./useUsageSummary";
import {
  LEVEL_STYLES,
  displayPercentage,
  formatTokenCount,
  usageLevel,
  type UsageSummary,
} from "./usageLevel";

const PLANS_URL = `${PORTAL_URL}/account`;

/** Monthly AI token usage: a pill for the top bar (compact) or a box for the sidebar. */
export function UsageMeter({ compact = false }: { compact?: boolean }) {
  const summary = useUsageSummary();
  if (!summary || !(Number(summary.tokenLimit) > 0)) return null;
  return compact ? <CompactMeter summary={summary} /> : <FullMeter summary={summary} />;
}

function grouped(n: number): string {
  return Number(n ?? 0).toLocaleString();
}

function CompactMeter({ summary }: { summary: UsageSummary }) {
  const level = usageLevel(summary);
  const p = displayPercentage(summary);
  const style = LEVEL_STYLES[level];
  return (
    <a
      href={PLANS_URL}
      target="_blank"
      rel="noopener noreferrer"
      data-testid="usage-meter-compact"
      data-level={level}
      title={`${grouped(summary.tokensUsed)} of ${grouped(summary.tokenLimit)} monthly AI tokens used. Open plans and billing.`}
      className={`inline-flex h-7 items-center gap-1 rounded-full border bg-surface px-2.5 text-xs font-medium tabular-nums transition-colors hover:bg-surface-2 ${style.border} ${style.text}`}
    >
      <Brain aria-hidden className="size-3.5" />
      {level === "limit" ? "Upgrade" : `${p}%`}
    </a>
  );
}

function FullMeter({ summary }: { summary: UsageSummary }) {
  const level = usageLevel(summary);
  const p = displayPercentage(summary);
  const style = LEVEL_STYLES[level];
  const linkText =
    level === "limit" ? "Upgrade now" : summary.accountType === "free" ? "Upgrade" : "Manage plan";
  return (
    <div
      data-testid="usage-meter"
      data-level={level}
      title={`${grouped(summary.tokensUsed)} of ${grouped(summary.tokenLimit)} monthly AI tokens used · ${summary.accountType} plan`}
      aria-label={`AI usage ${p} percent`}
      className={`rounded-lg border bg-surface px-3 py-2.5 ${style.border}`}
    >
      <div className="flex items-center justify-between gap-2 text-xs">
        <span className="flex items-center gap-1.5 font-medium text-ink">
          <Brain aria-hidden className={`size-3.5 ${style.text}`} />
          AI Usage
        </span>
        <span className={`font-medium tabular-nums ${style.text}`}>
          {level === "limit" ? "Limit reached" : `${p}%`}
        </span>
      </div>
      <div
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={p}
        className="mt-2 h-1.5 overflow-hidden rounded-full bg-surface-2"
      >
        <div className={`h-full rounded-full ${style.bar}`} style={{ width: `${p}%` }} />
      </div>
      <div className="mt-2 flex items-center justify-between gap-2 text-[11px]">
        <span className="text-muted tabular-nums">
          {formatTokenCount(summary.tokensUsed)} / {formatTokenCount(summary.tokenLimit)} tokens
        </span>
        <a
          href={PLANS_URL}
          target="_blank"
          rel="noopener noreferrer"
          title={`Open plans and billing (${summary.accountType} plan)`}
          className="inline-flex items-center gap-1 font-medium text-accent hover:underline"
        >
          {linkText}
          <ExternalLink aria-hidden className="size-3" />
        </a>
      </div>
      {level === "limit" && (
        <p className="mt-1.5 flex items-center gap-1 text-[11px] font-medium text-danger">
          <TriangleAlert aria-hidden className="size-3" />
          Monthly limit reached
        </p>
      )}
      {level === "near" && (
        <p className="mt-1.5 text-[11px] font-medium text-orange-600 dark:text-orange-400">
          Almost at the monthly AI limit
        </p>
      )}
    </div>
  );
}
