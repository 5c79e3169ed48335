import { ArrowRight, CheckCircle2, CircleDashed, ExternalLink, Info, ShieldAlert, TriangleAlert } from "lucide-react";
import { useEffect, useRef } from "react";
import { Button } from "../components";
import { PORTAL_URL } from "../services/config";
import {
  SEVERITY_STYLES,
  formatInsightStatus,
  formatRelativeTime,
  parseEvidence,
  parseStepList,
  severityStyleKey,
  verificationUrl,
} from "./feedFormat";
import { CLOSED_INSIGHT_STATUSES, type InsightRecord } from "./insightRecords";

const ICONS = { high: ShieldAlert, medium: TriangleAlert, low: Info } as const;

/** One insight of the AI Feed, styled by its severity; `linked`: the card a search hit opened, outlined. */
export function InsightCard({ insight, linked = false, onInvestigate }: { insight: InsightRecord; linked?: boolean; onInvestigate: () => void }) {
  const key = severityStyleKey(insight.severity);
  const style = SEVERITY_STYLES[key];
  const Icon = ICONS[key];
  const why = parseEvidence(insight.evidence_json).whyGenerated;
  const steps = parseStepList(insight.recommended_actions);
  const closed = CLOSED_INSIGHT_STATUSES.includes(insight.status ?? "");
  const when = formatRelativeTime(insight.last_detected_at || insight.first_detected_at);
  const count = typeof insight.occurrence_count === "number" ? insight.occurrence_count : 0;
  // Brought into view once when it becomes the linked card, not on every later refresh of the feed.
  const card = useRef<HTMLElement>(null);
  useEffect(() => {
    if (linked) card.current?.scrollIntoView?.({ block: "center" });
  }, [linked]);
  return (
    <article
      data-testid="insight-card"
      data-severity={key}
      aria-current={linked ? "true" : undefined}
      ref={card}
      className={`rounded-xl border p-4 ${style.card}${linked ? " ring-2 ring-accent" : ""}`}
    >
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-2 text-xs">
            <span data-testid="insight-severity" className={`inline-flex items-center gap-1 rounded-full px-2 py-0.5 font-medium ${style.badge}`}>
              <Icon aria-hidden className="size-3.5" />
              {style.label}
            </span>
            <span data-testid="insight-status" className="inline-flex items-center gap-1 rounded-full border border-line px-2 py-0.5 text-muted">
              <CircleDashed aria-hidden className="size-3.5" />
              {formatInsightStatus(insight.status)}
            </span>
            {insight.source_label && <span className="text-muted">{insight.source_label}</span>}
          </div>
          <h2 className="mt-2 break-words font-semibold text-ink">{insight.title}</h2>
        </div>
        <div className="shrink-0 text-right text-xs text-muted">
          {when && <div>{when}</div>}
          {count > 1 && <div>Seen {count}×</div>}
        </div>
      </div>
      {insight.description && <p className="mt-2 whitespace-pre-line text-sm text-ink">{insight.description}</p>}
      {typeof why === "string" && why !== "" && <p className="mt-2 text-sm text-muted">Why: {why}</p>}
      {steps.length > 0 && !closed && (
        <div className="mt-3">
          <h3 className="text-sm font-medium text-ink">Suggested next steps</h3>
          <ul className="mt-1 space-y-1">
            {steps.map((step, i) => (
              <li key={i} className="flex items-start gap-2 text-sm text-ink">
                <CheckCircle2 aria-hidden className="mt-0.5 size-4 shrink-0 text-ok" />
                {step}
              </li>
            ))}
          </ul>
        </div>
      )}
      <div className="mt-3 flex flex-wrap items-center gap-3">
        <Button variant="primary" icon={ArrowRight} onClick={onInvestigate}>
          Investigate with agent
        </Button>
        {insight.verification_link && (
          <a
            href={verificationUrl(insight.verification_link, PORTAL_URL)}
            target="_blank"
            rel="noopener noreferrer"
            className="inline-flex items-center gap-1 text-sm text-accent hover:underline"
          >
            <ExternalLink aria-hidden className="size-4" />
            Verify in portal
          </a>
        )}
      </div>
    </article>
  );
}
