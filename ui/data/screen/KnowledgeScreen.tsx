import { BookOpen, ExternalLink, FileText, MessageSquare, Plus, RefreshCw, Sparkles, Trash2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { setPendingChatFiles } from "../../chat/records/pendingFiles";
import { Button, Checkbox, confirmDestroy, DropZone, failureText, IconButton, ScreenHeader, ScreenPage, SearchField } from "../../components";
import { useLinkedRecord } from "../../search/useLinkedRecord";
import { PORTAL_URL } from "../../services/config";
import { listKnowledgeBases } from "../import/knowledge";
import type { KnowledgeBase } from "../import/types";
import { deleteKnowledgeDocument, readFeedPreference, saveFeedPreference } from "./knowledgeApi";
import { countLine, documentLine, knowledgeHandoverPath, pageCount, pageOf, PAGE_SIZE, visibleDocuments } from "./knowledgeRules";
import { listKnowledgeDocuments } from "./loadSources";
import type { KnowledgeDocument } from "./sourceRules";

const nameOf = (doc: KnowledgeDocument) => (typeof doc.name === "string" ? doc.name : "");
const idOf = (doc: KnowledgeDocument) => (doc.id == null ? "" : String(doc.id));

/** "/knowledge": the documents the agent can search and cite; adding goes through the chat. */
export function KnowledgeScreen() {
  const navigate = useNavigate();
  const chooser = useRef<HTMLInputElement>(null);
  const [bases, setBases] = useState<KnowledgeBase[]>([]);
  const [selected, setSelected] = useState<KnowledgeBase | null>(null);
  const [documents, setDocuments] = useState<KnowledgeDocument[]>([]);
  const [loading, setLoading] = useState(true);
  const [documentsLoading, setDocumentsLoading] = useState(false);
  const [error, setError] = useState("");
  const [preference, setPreference] = useState(true);
  const [preferenceError, setPreferenceError] = useState("");
  const [preferenceSaving, setPreferenceSaving] = useState(false);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [page, setPage] = useState(1);
  const documentLoad = useRef(0);
  const [params] = useSearchParams();
  // A search hit names the document's base; it is chosen on the first load only.
  const linkedBase = useRef(params.get("base"));
  const [linked, setLinked] = useState<string | null>(null);

  const selectBase = useCallback(async (base: KnowledgeBase) => {
    const mine = ++documentLoad.current;
    setSelected(base);
    setLinked(null);
    setPage(1);
    setDocumentsLoading(true);
    setError("");
    try {
      const list = await listKnowledgeDocuments(base.datasetId);
      if (mine === documentLoad.current) setDocuments(list);
    } catch (failure) {
      if (mine !== documentLoad.current) return;
      setError(failureText(failure, "Could not load documents for this knowledge base"));
      setDocuments([]);
    } finally {
      if (mine === documentLoad.current) setDocumentsLoading(false);
    }
  }, []);

  const load = useCallback(async () => {
    setLoading(true);
    setError("");
    const list = await listKnowledgeBases();
    setBases(list);
    const wanted = linkedBase.current;
    linkedBase.current = null;
    const first = list.find((base) => wanted !== null && base.datasetId === wanted) ?? list[0];
    if (first) void selectBase(first);
    setLoading(false);
  }, [selectBase]);

  useEffect(() => {
    void load();
  }, [load]);

  // The preference follows the selection; an answer for a base no longer selected is dropped.
  useEffect(() => {
    setPreferenceError("");
    if (!selected) {
      setPreference(true);
      return;
    }
    let current = true;
    void readFeedPreference(selected).then((on) => {
      if (current) setPreference(on);
    });
    return () => {
      current = false;
    };
  }, [selected]);

  useLinkedRecord(
    "document",
    !loading && !documentsLoading,
    (id) => {
      const at = documents.findIndex((doc) => idOf(doc) === id);
      if (at < 0) return false;
      setSearch("");
      setPage(Math.floor(at / PAGE_SIZE) + 1);
      setLinked(id);
      return true;
    },
    () => setError("That document could not be found. It may have been deleted."),
    ["base"],
  );

  async function changePreference(on: boolean) {
    if (!selected) return;
    const before = preference;
    setPreference(on);
    setPreferenceSaving(true);
    setPreferenceError("");
    try {
      await saveFeedPreference(selected, on);
    } catch (failure) {
      setPreference(before);
      setPreferenceError(failureText(failure, "Could not save the AI Feed preference"));
    } finally {
      setPreferenceSaving(false);
    }
  }

  async function remove(doc: KnowledgeDocument) {
    if (!selected) return;
    const name = nameOf(doc);
    if (!confirmDestroy(`Delete \u201c${name}\u201d from this knowledge base? This cannot be undone.`)) return;
    const id = idOf(doc);
    setDeleting(id);
    setError("");
    try {
      await deleteKnowledgeDocument(selected.datasetId, id);
      setDocuments((list) => list.filter((item) => idOf(item) !== id));
    } catch (failure) {
      setError(failureText(failure, `Could not delete ${name}`));
    } finally {
      setDeleting(null);
    }
  }

  function handOver(files: File[] = []) {
    if (files.length > 0) setPendingChatFiles(files);
    navigate(knowledgeHandoverPath(files));
  }

  const visible = visibleDocuments(documents, search);
  const pages = pageCount(visible.length);
  const searching = search.trim() !== "";

  return (
    <ScreenPage testId="knowledge-screen">
      <ScreenHeader
        icon={BookOpen}
        title="Knowledge"
        subtitle="Documents the agent can search and cite"
        actions={
          <>
            <Button icon={RefreshCw} compactLabel onClick={() => void load()} disabled={loading} className={loading ? "[&>svg]:animate-spin" : ""}>
              Refresh
            </Button>
            <Button icon={MessageSquare} onClick={() => handOver()}>
              Ask the agent
            </Button>
            <Button variant="primary" icon={Plus} aria-label="Add knowledge" onClick={() => chooser.current?.click()}>
              <span className="max-sm:hidden">Add knowledge</span>
              <span className="sm:hidden">Add</span>
            </Button>
          </>
        }
      />
      <input
        ref={chooser}
        type="file"
        multiple
        hidden
        data-testid="knowledge-file-input"
        onChange={(event) => {
          const files = [...(event.target.files ?? [])];
          event.target.value = "";
          if (files.length > 0) handOver(files);
        }}
      />
      <DropZone label="Drop documents here, or click to choose files" endOnAnyLeave onClick={() => handOver()} onFiles={handOver} testId="knowledge-drop-zone">
        <p className="font-medium text-ink">Drop documents here, or click to choose files</p>
        <p className="mt-1 text-sm text-muted">
          PDF, Word, text, spreadsheets — files are staged in chat so you can confirm AI Knowledge (and Analytics for
          spreadsheets) before anything is indexed.
        </p>
      </DropZone>

      {selected && (
        <Checkbox
          checked={preference}
          disabled={preferenceSaving}
          onChange={(on) => void changePreference(on)}
          label={
            <span className="inline-flex items-center gap-1">
              <Sparkles aria-hidden className="size-4 text-accent" />
              {`Show uploads to \u201c${selected.name}\u201d in the AI Feed`}
            </span>
          }
          hint="Saved per knowledge dataset. When off, documents stay searchable in chat but are hidden from the feed."
        />
      )}
      {preferenceError && <p role="alert" className="text-sm text-danger">{preferenceError}</p>}
      {error && <p role="alert" className="text-sm text-danger">{error}</p>}

      {loading ? (
        <p className="text-sm text-muted">Loading knowledge...</p>
      ) : bases.length === 0 ? (
        <p className="text-sm text-muted">
          No knowledge base configured yet.{" "}
          <a href={`${PORTAL_URL}/ai-settings`} target="_blank" rel="noopener noreferrer" className="inline-flex items-center gap-1 text-accent hover:underline">
            Set one up in the portal <ExternalLink aria-hidden className="size-3" />
          </a>
        </p>
      ) : (
        <>
          <div className="flex flex-wrap gap-2">
            {bases.map((base) => (
              <button
                key={base.id}
                type="button"
                aria-pressed={selected?.id === base.id}
                onClick={() => void selectBase(base)}
                className={`rounded-lg border px-3 py-2 text-left text-sm ${selected?.id === base.id ? "border-accent bg-accent-soft" : "border-line bg-surface"}`}
              >
                <span className="block font-medium text-ink">{base.name}</span>
                <span className="block font-mono text-xs text-muted">{base.datasetId}</span>
              </button>
            ))}
          </div>
          {documentsLoading && <p className="text-sm text-muted">Loading documents...</p>}
          <div className="flex flex-wrap items-center justify-between gap-2">
            <p className="text-sm text-muted">{countLine(visible.length, searching)}</p>
            <div className="w-full sm:w-64">
              <SearchField
                value={search}
                onChange={(text) => {
                  setSearch(text);
                  setPage(1);
                }}
                placeholder="Search documents..."
                label="Search knowledge documents"
              />
            </div>
          </div>
          <ul className="flex flex-col gap-2">
            {pageOf(visible, page).map((doc) => {
              const id = idOf(doc);
              return (
                <DocumentRow
                  key={id || nameOf(doc)}
                  doc={doc}
                  linked={linked !== null && id === linked}
                  deleting={deleting === id}
                  onDelete={() => void remove(doc)}
                />
              );
            })}
          </ul>
          {!documentsLoading && visible.length === 0 && (
            <p className="text-sm text-muted">{searching ? "No documents match your search." : "No documents in this knowledge base yet."}</p>
          )}
          {visible.length > PAGE_SIZE && (
            <div className="flex items-center gap-2 text-sm">
              <span>{`Page ${page} of ${pages}`}</span>
              <Button disabled={page <= 1} onClick={() => setPage((p) => p - 1)}>
                Previous
              </Button>
              <Button disabled={page >= pages} onClick={() => setPage((p) => p + 1)}>
                Next
              </Button>
            </div>
          )}
        </>
      )}
    </ScreenPage>
  );
}

/** One document; `linked`: the one a search hit opened, outlined and brought into view once. */
function DocumentRow({ doc, linked, deleting, onDelete }: { doc: KnowledgeDocument; linked: boolean; deleting: boolean; onDelete: () => void }) {
  const row = useRef<HTMLLIElement>(null);
  useEffect(() => {
    if (linked) row.current?.scrollIntoView?.({ block: "center" });
  }, [linked]);
  const name = nameOf(doc);
  return (
    <li
      ref={row}
      data-testid="knowledge-document"
      aria-current={linked ? "true" : undefined}
      className={`flex items-center gap-3 rounded-xl border border-line bg-surface p-3${linked ? " ring-2 ring-accent" : ""}`}
    >
      <FileText aria-hidden className="size-4 text-muted" />
      <div className="min-w-0 flex-1">
        <p className="truncate font-medium text-ink">{name}</p>
        <p className="text-xs text-muted">{documentLine(doc)}</p>
      </div>
      <IconButton icon={Trash2} label={`Delete ${name}`} variant="ghost" busy={deleting} onClick={onDelete} />
    </li>
  );
}
