import { Loader2, MessageSquare } from "lucide-react";
import { useNavigate } from "react-router";
import { hitPath, searchRecords, type SearchKind } from "../search/searchApi";
import { Snippet } from "../search/Snippet";
import { useSearch, type SearchRunner } from "../search/useSearch";

const HISTORY_KINDS: readonly SearchKind[] = ["conversation", "message"];
const LIMIT = 50;

/** What the History search found in the conversations' titles and messages, best first. */
export function HistorySearch({ text, search = searchRecords }: { text: string; search?: SearchRunner }) {
  const navigate = useNavigate();
  const outcome = useSearch(text, search, HISTORY_KINDS, LIMIT);
  if (outcome.status === "idle") return null;
  if (outcome.status === "loading")
    return (
      <div className="flex items-center gap-2 py-6 text-sm text-muted">
        <Loader2 aria-hidden className="size-4 animate-spin" /> Searching...
      </div>
    );
  if (outcome.status === "failed")
    return (
      <div role="alert" className="rounded-md border border-amber-300 bg-warn-soft px-3 py-2 text-sm text-warn">
        {outcome.error instanceof Error && outcome.error.message ? outcome.error.message : "Could not search the conversations"}
      </div>
    );
  if (outcome.result.length === 0)
    return (
      <div className="rounded-lg border border-dashed border-line px-4 py-10 text-center text-sm text-muted">
        No conversation mentions “{outcome.query}”.
      </div>
    );
  return (
    <ul aria-label="Search results" className="flex flex-col divide-y divide-line rounded-lg border border-line bg-surface">
      {outcome.result.map((hit) => (
        <li key={`${hit.kind}:${hit.id}:${hit.messageIndex ?? ""}`} data-testid="history-hit">
          <button
            type="button"
            onClick={() => navigate(hitPath(hit))}
            className="flex w-full items-start gap-3 px-4 py-3 text-left hover:bg-surface-2"
          >
            <MessageSquare aria-hidden className="mt-0.5 size-4 shrink-0 text-muted" />
            <span className="min-w-0 flex-1">
              <span className="block truncate text-sm font-medium text-ink">{hit.title || "Untitled conversation"}</span>
              {hit.kind === "message" && (
                <span className="mt-0.5 block text-xs text-muted">
                  {hit.role === "assistant" ? "Answer: " : "You asked: "}
                  <Snippet pieces={hit.snippet} />
                </span>
              )}
            </span>
          </button>
        </li>
      ))}
    </ul>
  );
}
