import { Sparkles } from "lucide-react";

export function EmptyState({ companyName, suggestions, onPick }: { companyName: string; suggestions: string[]; onPick(text: string): void }) {
  return (
    <div className="mx-auto flex w-full max-w-2xl flex-col items-center px-4 pb-6 pt-[12vh] text-center">
      <span className="mb-4 flex h-12 w-12 items-center justify-center rounded-2xl bg-accent-soft text-accent">
        <Sparkles size={24} aria-hidden="true" />
      </span>
      <h1 className="text-xl font-semibold text-ink sm:text-2xl">
        {companyName ? `What should we look at for ${companyName} today?` : "How can I help you today?"}
      </h1>
      <p className="mt-2 max-w-lg text-sm text-muted">
        Ask me to analyse data, create reports, or take actions. Drag &amp; drop a file anywhere on this page to attach it.
      </p>
      <div className="mt-6 grid w-full grid-cols-1 gap-2 sm:grid-cols-2">
        {suggestions.map((s) => (
          <button
            key={s}
            type="button"
            onClick={() => onPick(s)}
            className="rounded-xl border border-line bg-surface px-4 py-3 text-left text-sm text-ink shadow-card transition-colors hover:border-accent/50 hover:bg-accent-soft"
          >
            {s}
          </button>
        ))}
      </div>
    </div>
  );
}
