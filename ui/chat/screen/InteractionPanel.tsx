import { MessageCircleQuestion } from "lucide-react";
import type { PendingInteraction } from "../turn/interaction";

interface InteractionPanelProps {
  interaction: PendingInteraction;
  onOption(option: string): void;
}

/** A question the agent put to the user, with one button per ready answer. */
export function InteractionPanel({ interaction, onOption }: InteractionPanelProps) {
  return (
    <section className="ml-11 rounded-xl border border-accent/30 bg-accent-soft p-4" data-testid="interaction-panel">
      <div className="flex items-center gap-2 text-xs font-semibold uppercase tracking-wide text-accent">
        <MessageCircleQuestion size={14} aria-hidden="true" />
        {interaction.kind === "approval" ? "Confirmation needed" : "A quick question"}
      </div>
      <p className="mt-1.5 text-sm text-ink">{interaction.question}</p>
      {interaction.options.length > 0 && (
        <div className="mt-3 flex flex-wrap gap-2">
          {interaction.options.map((option, i) => (
            <button
              key={i}
              type="button"
              onClick={() => onOption(option)}
              className="rounded-lg border border-line bg-surface px-3 py-1.5 text-sm text-ink hover:border-accent/50"
            >
              {option}
            </button>
          ))}
        </div>
      )}
    </section>
  );
}
