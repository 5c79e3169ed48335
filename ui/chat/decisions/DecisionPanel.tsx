import { ChevronRight, ListChecks, X } from "lucide-react";
import { useState } from "react";
import { CANCEL_OPTION, type TurnDecision } from "./types";

interface DecisionPanelProps {
  decision: TurnDecision;
  evaluating: boolean;
  onAnswer(optionId: string, label: string): void;
  onDismiss(): void;
}

function optionClass(id: string, first: boolean): string {
  const base = "flex items-center justify-between gap-2 rounded-lg border px-3 py-2 text-left text-sm disabled:opacity-50";
  if (id === CANCEL_OPTION) return `${base} border-line bg-surface text-ink hover:border-danger/50 hover:bg-danger/10`;
  if (first) return `${base} border-accent bg-accent text-accent-ink hover:opacity-90`;
  return `${base} border-line bg-surface text-ink hover:border-accent/50`;
}

/** A decision the service needs before it changes anything, with its ready answers. */
export function DecisionPanel({ decision, evaluating, onAnswer, onDismiss }: DecisionPanelProps) {
  const [text, setText] = useState("");
  const reply = () => {
    const answer = text.trim();
    if (!answer || evaluating) return;
    setText("");
    onAnswer(answer, answer);
  };
  return (
    <section className="ml-11 rounded-xl border border-accent/30 bg-accent-soft p-4" data-testid="decision-panel">
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <div className="flex items-center gap-2 text-xs font-semibold uppercase tracking-wide text-accent">
            <ListChecks size={14} aria-hidden="true" />
            Needs your decision
          </div>
          <p className="mt-1.5 text-sm text-ink">{decision.question}</p>
          {decision.detail && <p className="mt-1 text-xs text-muted">{decision.detail}</p>}
        </div>
        <button type="button" title="Dismiss" aria-label="Dismiss decision" onClick={onDismiss} className="icon-btn">
          <X size={14} />
        </button>
      </div>
      {decision.options.length > 0 && (
        <div className="mt-3 grid grid-cols-1 gap-2 sm:grid-cols-2">
          {decision.options.map((option, i) => (
            <button
              key={option.id}
              type="button"
              disabled={evaluating}
              onClick={() => onAnswer(option.id, option.label)}
              className={optionClass(option.id, i === 0)}
            >
              <span className="min-w-0">
                <span className="block">{option.label}</span>
                {option.description && <span className="block text-xs opacity-75">{option.description}</span>}
              </span>
              <ChevronRight size={14} aria-hidden="true" className="shrink-0" />
            </button>
          ))}
        </div>
      )}
      {decision.allowFreeText && (
        <div className="mt-3 flex gap-2">
          <input
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.shiftKey) {
                e.preventDefault();
                reply();
              }
            }}
            placeholder="Or tell me what you'd prefer…"
            aria-label="Answer in your own words"
            className="min-w-0 flex-1 rounded-lg border border-line bg-surface px-3 py-1.5 text-sm text-ink"
          />
          <button
            type="button"
            disabled={evaluating || !text.trim()}
            onClick={reply}
            className="rounded-lg border border-line bg-surface px-3 py-1.5 text-sm font-medium text-ink disabled:opacity-50"
          >
            Reply
          </button>
        </div>
      )}
    </section>
  );
}
