import { Database } from "lucide-react";
import { useState } from "react";
import { suggestFieldPrompt, type FieldProfile } from "../../data";
import type { ImportedSource } from "./types";

const FIELDS_SHOWN = 12;
const PREVIEW_COLUMNS = 6;
const PREVIEW_ROWS = 5;

const KIND_TONE: Record<string, string> = {
  number: "bg-blue-100 text-blue-800",
  date: "bg-purple-100 text-purple-800",
  boolean: "bg-green-100 text-green-800",
};

/** An imported source under the message that announced it, with questions about its fields. */
export function DatasetCard({ source, onAsk }: { source: ImportedSource; onAsk?(question: string): void }) {
  const [expanded, setExpanded] = useState(false);
  const [preview, setPreview] = useState(false);
  const ask = (q: string) => onAsk?.(q);
  const profile = { sourceName: source.sourceName, rowCount: source.rowCount, headers: source.headers, fields: source.fields, preview: source.preview };
  const fields: FieldProfile[] = expanded ? source.fields : source.fields.slice(0, FIELDS_SHOWN);
  const columns = source.headers.slice(0, PREVIEW_COLUMNS);
  return (
    <section className="mt-3 rounded-xl border border-line bg-surface p-3" data-testid="dataset-card">
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <div className="flex items-center gap-1.5 text-sm font-semibold text-ink">
            <Database size={14} aria-hidden="true" />
            <span className="truncate">{source.sourceName}</span>
          </div>
          <div className="text-xs text-muted">
            {source.storedRows ?? source.rowCount} of {source.rowCount} rows · {source.headers.length} fields
          </div>
        </div>
        <div className="flex gap-1">
          {source.aiFeed && <span className="rounded-full bg-accent-soft px-2 py-0.5 text-xs text-accent">AI Feed</span>}
          {source.knowledge && <span className="rounded-full bg-green-100 px-2 py-0.5 text-xs text-green-800">Knowledge</span>}
        </div>
      </div>
      {source.knowledgeError && <p className="mt-1 text-xs text-warn">AI Knowledge: {source.knowledgeError}</p>}
      {source.fields.length > 0 && (
        <div className="mt-2">
          <div className="text-xs font-medium text-muted">Fields — click to ask</div>
          <div className="mt-1 flex flex-wrap gap-1">
            {fields.map((field) => (
              <button
                key={field.name}
                type="button"
                title={`Ask about ${field.name}`}
                onClick={() => ask(suggestFieldPrompt(profile, field))}
                className="flex max-w-[14rem] items-center gap-1 rounded-lg border border-line px-2 py-0.5 text-xs text-ink hover:border-accent/50"
              >
                <span className={`rounded px-1 text-[10px] ${KIND_TONE[field.kind] ?? "bg-surface-2 text-muted"}`}>{field.kind}</span>
                <span className="truncate">{field.name}</span>
              </button>
            ))}
            {source.fields.length > FIELDS_SHOWN && (
              <button type="button" onClick={() => setExpanded((e) => !e)} className="px-1 text-xs text-accent hover:underline">
                {expanded ? "Show fewer" : `+${source.fields.length - FIELDS_SHOWN} more`}
              </button>
            )}
          </div>
        </div>
      )}
      <div className="mt-2 flex flex-wrap gap-2">
        <button
          type="button"
          onClick={() => ask(`Summarise ${source.sourceName} and highlight what needs attention. Do not print the dataset.`)}
          className="rounded-lg border border-line px-2.5 py-1 text-xs font-medium text-ink"
        >
          Summarise
        </button>
        <button
          type="button"
          onClick={() => ask(`What should I investigate first in ${source.sourceName}? Do not print the dataset.`)}
          className="rounded-lg border border-line px-2.5 py-1 text-xs font-medium text-ink"
        >
          What stands out?
        </button>
        {source.preview.length > 0 && (
          <button type="button" onClick={() => setPreview((p) => !p)} className="rounded-lg border border-line px-2.5 py-1 text-xs font-medium text-ink">
            {preview ? "Hide preview" : "Preview 5 rows"}
          </button>
        )}
      </div>
      {preview && (
        <div className="mt-2 overflow-x-auto">
          <table className="w-full text-left text-xs">
            <thead>
              <tr>
                {columns.map((c) => (
                  <th key={c} className="whitespace-nowrap px-2 py-1 font-medium text-muted">{c}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {source.preview.slice(0, PREVIEW_ROWS).map((row, r) => (
                <tr key={r} className="border-t border-line">
                  {columns.map((c) => (
                    <td key={c} className="max-w-[12rem] truncate whitespace-nowrap px-2 py-1 text-ink">{row[c] ?? "—"}</td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
          {source.headers.length > PREVIEW_COLUMNS && (
            <p className="mt-1 text-xs text-muted">Showing 6 of {source.headers.length} columns.</p>
          )}
        </div>
      )}
    </section>
  );
}
