import { FileText, Loader2, X } from "lucide-react";
import type { ImportDraft } from "./types";

interface ImportDraftCardProps {
  draft: ImportDraft;
  onChoose(change: Partial<Pick<ImportDraft, "analytics" | "knowledge" | "feed">>): void;
  onRemove(index: number): void;
  onImport(): void;
  onAskWithoutSaving(): void;
}

const MAX_FIELD_CHIPS = 10;

/** How the workspace should use the attached files; nothing is saved until Import. */
export function ImportDraftCard({ draft, onChoose, onRemove, onImport, onAskWithoutSaving }: ImportDraftCardProps) {
  const profiled = draft.files.find((f) => f.profile)?.profile ?? null;
  const fields = profiled?.headers ?? [];
  const n = draft.files.length;
  const box = (label: string, checked: boolean, change: (v: boolean) => void) => (
    <label className="flex items-center gap-2 text-sm text-ink">
      <input type="checkbox" checked={checked} onChange={(e) => change(e.target.checked)} />
      {label}
    </label>
  );
  return (
    <section className="ml-11 rounded-xl border border-line bg-surface p-4" data-testid="import-card">
      <h3 className="text-sm font-semibold text-ink">
        {n === 1 ? "Add this file to your workspace" : `Add ${n} files to your workspace`}
      </h3>
      <p className="mt-0.5 text-xs text-muted">Choose how Velmora should use it. Nothing is saved until you import.</p>
      {draft.question && <p className="mt-1 truncate text-xs text-muted">Then: “{draft.question}”</p>}
      <ul className="mt-3 space-y-1.5">
        {draft.files.map((f, i) => (
          <li key={`${f.file.name}-${i}`} className="flex items-center gap-2 text-sm">
            <FileText size={14} aria-hidden="true" className="shrink-0 text-muted" />
            <span className="min-w-0 flex-1 truncate text-ink">{f.file.name}</span>
            <span className="text-xs text-muted">
              {f.profile ? `${f.profile.rowCount} rows · ${f.profile.headers.length} fields` : "document"}
            </span>
            {f.error && <span className="text-xs text-danger">{f.error}</span>}
            <button type="button" title="Remove" aria-label={`Remove ${f.file.name}`} onClick={() => onRemove(i)} className="icon-btn">
              <X size={13} />
            </button>
          </li>
        ))}
      </ul>
      {profiled && (
        <div className="mt-3">
          <div className="text-xs font-medium text-muted">Detected fields</div>
          <div className="mt-1 flex flex-wrap gap-1">
            {fields.slice(0, MAX_FIELD_CHIPS).map((name) => (
              <span key={name} className="rounded-full bg-surface-2 px-2 py-0.5 text-xs text-ink">
                {name}
              </span>
            ))}
            {fields.length > MAX_FIELD_CHIPS && (
              <span className="px-1 text-xs text-muted">+{fields.length - MAX_FIELD_CHIPS} more</span>
            )}
          </div>
        </div>
      )}
      <div className="mt-3 flex flex-wrap gap-4">
        {profiled && box("Analytics (queryable)", draft.analytics, (analytics) => onChoose({ analytics }))}
        {box("AI Knowledge", draft.knowledge, (knowledge) => onChoose({ knowledge }))}
        {profiled && box("Include in AI Feed", draft.feed, (feed) => onChoose({ feed }))}
      </div>
      {draft.error && <p className="mt-2 text-sm text-danger">{draft.error}</p>}
      <div className="mt-3 flex flex-wrap gap-2">
        <button
          type="button"
          disabled={draft.busy || (!draft.analytics && !draft.knowledge)}
          onClick={onImport}
          className="flex items-center gap-1.5 rounded-lg bg-accent px-3 py-1.5 text-sm font-medium text-accent-ink disabled:opacity-50"
        >
          {draft.busy && <Loader2 size={14} className="animate-spin" aria-hidden="true" />}
          {draft.busy ? "Importing..." : "Import"}
        </button>
        <button
          type="button"
          disabled={draft.busy}
          onClick={onAskWithoutSaving}
          className="rounded-lg border border-line bg-surface px-3 py-1.5 text-sm font-medium text-ink disabled:opacity-50"
        >
          Ask about it without saving
        </button>
      </div>
    </section>
  );
}
