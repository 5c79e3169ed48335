import { Check, History, Loader2, MessageSquare, Pencil, RefreshCw, Trash2, TriangleAlert, X } from "lucide-react";
import { useNavigate } from "react-router";
import { useState } from "react";
import { ScreenHeader, ScreenPage, SearchField } from "../components";
import type { SearchRunner } from "../search/useSearch";
import type { ConversationRecord } from "../chat/records/types";
import { HistorySearch } from "./HistorySearch";
import { historyServices } from "./services";
import { sourceBadge } from "./sourceBadges";
import { formatConversationTime } from "./time";
import { useHistory, type HistoryServices } from "./useHistory";

const iconButton =
  "inline-flex size-8 items-center justify-center rounded-md text-muted hover:bg-surface-2 hover:text-ink disabled:opacity-50";

/** Past conversations, newest first: reopen, rename in place, delete after confirmation. */
export function HistoryScreen({ services = historyServices, search }: { services?: HistoryServices; search?: SearchRunner }) {
  const history = useHistory(services);
  const { conversations, loading, error } = history;
  const [text, setText] = useState("");
  const searching = text.trim() !== "";
  return (
    <ScreenPage testId="history-screen">
      <ScreenHeader
        icon={History}
        title="History"
        subtitle="Your conversations, synced with the portal"
        actions={
          <>
            <button
              type="button"
              onClick={() => void history.load()}
              disabled={loading}
              className="inline-flex items-center gap-2 rounded-md border border-line bg-surface px-3 py-1.5 text-sm text-ink hover:bg-surface-2 disabled:opacity-60"
            >
              <RefreshCw aria-hidden className={`size-4 ${loading ? "animate-spin" : ""}`} /> Refresh
            </button>
          </>
        }
      />

      <SearchField value={text} onChange={setText} label="Search conversations" placeholder="Search titles and messages" />
      <HistorySearch text={text} search={search} />

      {!searching && error && (
        <div role="alert" className="flex items-start gap-2 rounded-md border border-amber-300 bg-warn-soft px-3 py-2 text-sm text-warn">
          <TriangleAlert aria-hidden className="mt-0.5 size-4 shrink-0" /> <span>{error}</span>
        </div>
      )}

      {!searching && loading && conversations.length === 0 && (
        <div className="flex items-center gap-2 py-10 text-sm text-muted">
          <Loader2 aria-hidden className="size-4 animate-spin" /> Loading history...
        </div>
      )}

      {!searching && !loading && !error && conversations.length === 0 && (
        <div className="rounded-lg border border-dashed border-line px-4 py-10 text-center text-sm text-muted">
          No conversations yet. Start a chat and it will appear here.
        </div>
      )}

      {!searching && conversations.length > 0 && (
        <ul className="flex flex-col divide-y divide-line rounded-lg border border-line bg-surface">
          {conversations.map((c) => (
            <HistoryRow key={c.id} record={c} history={history} />
          ))}
        </ul>
      )}
    </ScreenPage>
  );
}

function HistoryRow({ record, history }: { record: ConversationRecord; history: ReturnType<typeof useHistory> }) {
  const navigate = useNavigate();
  const editing = history.editingId === record.id;
  const busy = history.busyId === record.id;
  const badge = sourceBadge(record.source);
  const time = formatConversationTime(record.updated_at || record.created_at);
  const open = () => {
    if (!editing) navigate(`/c/${encodeURIComponent(record.id)}`);
  };
  return (
    <li className="flex items-center gap-3 px-4 py-3" data-testid="history-row" data-id={record.id}>
      <div
        className={`flex min-w-0 flex-1 items-center gap-3 ${editing ? "" : "cursor-pointer"}`}
        onClick={open}
        role={editing ? undefined : "link"}
      >
        <MessageSquare aria-hidden className="size-4 shrink-0 text-muted" />
        <div className="min-w-0 flex-1">
          <div className="flex min-w-0 items-center gap-2">
            {editing ? (
              <input
                autoFocus
                aria-label="Conversation name"
                value={history.editedName}
                onClick={(e) => e.stopPropagation()}
                onChange={(e) => history.setEditedName(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") void history.saveRename();
                  if (e.key === "Escape") history.cancelRename();
                }}
                className="w-full rounded-md border border-line bg-surface px-2 py-1 text-sm text-ink"
              />
            ) : (
              <span className="truncate text-sm font-medium text-ink">{record.name || "Untitled conversation"}</span>
            )}
            {badge && (
              <span
                data-testid="source-badge"
                className={`shrink-0 rounded-full border px-2 py-0.5 text-[10px] font-semibold uppercase tracking-wide ${badge.className}`}
              >
                {badge.label}
              </span>
            )}
          </div>
          {time && <div className="mt-0.5 text-xs text-muted">{time}</div>}
        </div>
      </div>
      <div className="flex shrink-0 items-center gap-1">
        {editing ? (
          <>
            <button type="button" title="Save" aria-label="Save" className={iconButton} onClick={() => void history.saveRename()}>
              <Check aria-hidden className="size-4" />
            </button>
            <button type="button" title="Cancel" aria-label="Cancel" className={iconButton} onClick={history.cancelRename}>
              <X aria-hidden className="size-4" />
            </button>
          </>
        ) : (
          <button type="button" title="Rename" aria-label="Rename" className={iconButton} onClick={() => history.startRename(record)}>
            <Pencil aria-hidden className="size-4" />
          </button>
        )}
        <button
          type="button"
          title="Delete"
          aria-label="Delete"
          disabled={busy}
          className={`${iconButton} hover:text-danger`}
          onClick={() => void history.remove(record.id)}
        >
          {busy ? <Loader2 aria-hidden className="size-4 animate-spin" /> : <Trash2 aria-hidden className="size-4" />}
        </button>
      </div>
    </li>
  );
}
