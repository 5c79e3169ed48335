import { AlertCircle, CheckCircle2, Database, ExternalLink, Loader2, MessageSquare, RefreshCw, Sparkles } from "lucide-react";
import { useRef, useState } from "react";
import { useNavigate } from "react-router";
import { setPendingChatFiles } from "../../chat/records/pendingFiles";
import { Button, DropZone, failureText, MessageLine, ScreenHeader, ScreenPage, SearchField, useQuery } from "../../components";
import { PORTAL_URL } from "../../services/config";
import type { DataSource } from "../import/types";
import { loadDataScreenSources } from "./loadSources";
import {
  askAboutQuestion,
  categoryLabel,
  dataHandoverQuestion,
  portalSourcePath,
  SOURCE_TABS,
  statusLabel,
  tabCounts,
  visibleSources,
  type SourceTab,
} from "./sourceRules";

const ACCEPT = ".csv,.xlsx,.xls,.pdf,.doc,.docx,.txt,.md,.json";

const TILES: { tab: Exclude<SourceTab, "all">; label: string; hint: string }[] = [
  { tab: "files", label: "Files", hint: "Spreadsheets & documents" },
  { tab: "connected", label: "Connected", hint: "External systems" },
  { tab: "datasets", label: "Datasets", hint: "With stored records" },
  { tab: "knowledge", label: "Knowledge", hint: "Documents available to AI" },
];

/** "/data": every source of the workspace; adding and asking happen in the chat. */
export function DataScreen() {
  const navigate = useNavigate();
  const chooser = useRef<HTMLInputElement>(null);
  const [tab, setTab] = useState<SourceTab>("all");
  const [search, setSearch] = useState("");
  const { data, error, loading, reload } = useQuery(loadDataScreenSources);
  const sources = data ?? [];
  const counts = tabCounts(sources);
  const visible = visibleSources(sources, tab, search);

  function handOver(files: File[] = [], question?: string) {
    if (files.length > 0) setPendingChatFiles(files);
    navigate(`/?q=${encodeURIComponent(dataHandoverQuestion(files, question))}`);
  }

  return (
    <ScreenPage testId="data-screen">
      <ScreenHeader
        icon={Database}
        title="Data"
        subtitle="View and explore workspace sources. Ask Velmora in chat to add, connect, or investigate data."
        actions={
          <>
            <Button icon={RefreshCw} onClick={() => void reload()} disabled={loading} className={loading ? "[&>svg]:animate-spin" : ""}>
              Refresh
            </Button>
            <Button variant="primary" icon={MessageSquare} onClick={() => handOver()}>
              Ask Velmora
            </Button>
          </>
        }
      />

      <input
        ref={chooser}
        type="file"
        multiple
        accept={ACCEPT}
        hidden
        data-testid="data-file-input"
        onChange={(event) => {
          const files = [...(event.target.files ?? [])];
          event.target.value = "";
          if (files.length > 0) handOver(files);
        }}
      />
      <DropZone label="Discuss a new data source with Velmora" onClick={() => chooser.current?.click()} onFiles={handOver} testId="data-drop-zone">
        <p className="font-medium text-ink">Discuss a new data source with Velmora</p>
        <p className="mt-1 text-sm text-muted">
          Drop or choose files to stage them in chat. Velmora will show the fields it found and ask whether to import for
          Analytics, AI Knowledge, or both. This page does not import files directly.
        </p>
        <Button
          className="mt-3"
          icon={MessageSquare}
          onClick={(event) => {
            event.stopPropagation();
            handOver();
          }}
        >
          Start a data conversation
        </Button>
      </DropZone>

      {loading && (
        <p className="flex items-center gap-2 text-sm text-muted">
          <Loader2 aria-hidden className="size-4 animate-spin" /> Loading live data sources...
        </p>
      )}
      <MessageLine message={error ? { tone: "error", text: failureText(error, "Failed to load your data sources") } : null} />

      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
        {TILES.map((tile) => (
          <div key={tile.tab} className="rounded-xl border border-line bg-surface p-3" data-testid={`tile-${tile.tab}`}>
            <p className="text-sm font-medium text-ink">{tile.label}</p>
            <p className="text-2xl font-semibold text-ink">{loading ? "—" : counts[tile.tab]}</p>
            <p className="text-xs text-muted">{tile.hint}</p>
          </div>
        ))}
      </div>

      <div className="flex flex-wrap items-center gap-2">
        <div role="tablist" className="flex flex-wrap gap-1">
          {SOURCE_TABS.map((item) => (
            <button
              key={item.tab}
              role="tab"
              type="button"
              aria-selected={tab === item.tab}
              onClick={() => setTab(item.tab)}
              className={`rounded-lg px-3 py-1.5 text-sm ${tab === item.tab ? "bg-accent-soft text-accent" : "text-muted hover:bg-surface-2"}`}
            >
              {`${item.label} (${counts[item.tab]})`}
            </button>
          ))}
        </div>
        <div className="ml-auto w-full sm:w-64">
          <SearchField value={search} onChange={setSearch} placeholder="Search sources..." label="Search sources" />
        </div>
      </div>

      <ul className="flex flex-col gap-2">
        {visible.map((source) => (
          <SourceCard key={source.id} source={source} onAsk={() => handOver([], askAboutQuestion(source.name))} />
        ))}
      </ul>
      {!loading && !error && visible.length === 0 && (
        <p className="text-sm text-muted">
          {sources.length === 0
            ? "No data sources yet. Start a chat and Velmora will guide you through adding one."
            : "No sources match this view."}
        </p>
      )}
    </ScreenPage>
  );
}

const STATUS_STYLE: Record<string, string> = { error: "text-danger", pending: "text-warn", disabled: "text-muted" };

function SourceCard({ source, onAsk }: { source: DataSource; onAsk: () => void }) {
  const synced = source.lastSyncedAt ? new Date(source.lastSyncedAt) : null;
  const syncedText = synced && !Number.isNaN(synced.getTime()) ? ` · synced ${synced.toLocaleDateString()}` : "";
  const StatusIcon = source.status === "error" ? AlertCircle : source.status === "pending" || source.status === "disabled" ? null : CheckCircle2;
  return (
    <li className="flex flex-wrap items-center gap-3 rounded-xl border border-line bg-surface p-3" data-testid="source-card">
      <div className="min-w-0 flex-1">
        <p className="flex flex-wrap items-center gap-2 font-medium text-ink">
          <span className="truncate">{source.name}</span>
          {(source.aiFeedEnabled || source.aiKnowledge) && (
            <span title={source.aiKnowledge ? "Available to AI" : "In AI Feed"} className="inline-flex items-center gap-1 rounded bg-accent-soft px-1.5 text-xs text-accent">
              <Sparkles aria-hidden className="size-3" />
              AI
            </span>
          )}
          {source.structured && <span className="rounded bg-surface-2 px-1.5 text-xs text-muted">Analytics</span>}
        </p>
        <p className="text-sm text-muted">
          {`${categoryLabel(source.category)} · ${source.format} · ${source.recordCount.toLocaleString()} records${syncedText}`}
        </p>
      </div>
      <span className={`inline-flex items-center gap-1 text-sm ${STATUS_STYLE[source.status] ?? "text-ok"}`} data-testid="source-status">
        {StatusIcon && <StatusIcon aria-hidden className="size-4" />}
        {statusLabel(source.status)}
      </span>
      <Button onClick={onAsk}>Ask about it</Button>
      <a
        href={`${PORTAL_URL}${portalSourcePath(source)}`}
        target="_blank"
        rel="noopener noreferrer"
        title="Open source details in portal"
        aria-label="Open source details in portal"
        className="rounded-lg p-2 text-muted hover:bg-surface-2 hover:text-ink"
      >
        <ExternalLink aria-hidden className="size-4" />
      </a>
    </li>
  );
}
