import { isTabularFileName, profileFile, stripExtension } from "../../data";
import type { ChatMessage } from "../records/types";
import type { ExtensionContext } from "../turn/extensions";
import { importedSourcesContext } from "./attachmentContext";
import type { DraftFile, ImportDraft, ImportedSource, Importer, ImportIntent } from "./types";

export const ATTACHMENTS = "attachments";
export const ASK_WITHOUT_SAVING =
  "Analyse the attached file(s) only. Do not save or import them; summarise what they contain and what stands out.";

export interface AttachmentsView {
  draft: ImportDraft | null;
}

const messageOf = (error: unknown) => (error as { message?: string } | null)?.message || "";
const sourceNameOf = (d: DraftFile) => d.profile?.sourceName || stripExtension(d.file.name);

/** The announcement of one imported source, as the dataset card's message shows it. */
export function importMessage(source: ImportedSource): string {
  let text: string;
  if (source.headers.length === 0) {
    text = source.knowledge
      ? `Added **${source.sourceName}** to AI Knowledge.`
      : `Could not add **${source.sourceName}** to AI Knowledge.`;
  } else {
    const rows =
      source.storedRows !== undefined ? `${source.storedRows} of ${source.rowCount} rows` : `${source.rowCount} rows`;
    const targets = [source.integrationId ? "Analytics" : "", source.knowledge ? "AI Knowledge" : ""].filter((t) => t);
    text = `Imported **${source.sourceName}** — ${rows}, ${source.headers.length} fields${targets.length ? ` · ${targets.join(" + ")}` : ""}.`;
  }
  if (source.knowledgeError) text += `\n\nAI Knowledge: ${source.knowledgeError}`;
  if (source.headers.length > 0) text += "\n\nClick a field below to ask about it, or ask your own question.";
  return text;
}

/** The import card and the sources imported from the chat, for one chat screen. */
export class ImportFlow {
  private sources: ImportedSource[] = [];
  private sent = new Set<string>();
  private opened = 0;

  constructor(
    private readonly ctx: ExtensionContext,
    private readonly importer: Importer,
  ) {}

  get draft(): ImportDraft | null {
    return this.ctx.store.feature<AttachmentsView>(ATTACHMENTS)?.draft ?? null;
  }

  private setDraft(draft: ImportDraft | null): void {
    this.ctx.store.setFeature(ATTACHMENTS, { draft } satisfies AttachmentsView);
  }

  private patch(change: Partial<ImportDraft>): void {
    const draft = this.draft;
    if (draft) this.setDraft({ ...draft, ...change });
  }

  openImportDraft(files: File[], question = "", intent: ImportIntent = "data"): void {
    const hasTable = files.some((f) => isTabularFileName(f.name));
    const knowledgeIntent = intent === "knowledge";
    const token = ++this.opened;
    this.setDraft({
      files: files.map((file) => ({ file, profile: null, error: "" })),
      question,
      analytics: hasTable && !knowledgeIntent,
      knowledge: knowledgeIntent || !hasTable,
      feed: false,
      busy: false,
      error: "",
    });
    void Promise.all(
      files.map(async (file): Promise<DraftFile> => {
        if (!isTabularFileName(file.name)) return { file, profile: null, error: "" };
        try {
          return { file, profile: await profileFile(file), error: "" };
        } catch (error) {
          return { file, profile: null, error: messageOf(error) || "Could not read this file" };
        }
      }),
    ).then((results) => {
      const draft = this.draft;
      if (!draft || token !== this.opened) return;
      // Files removed while they were read stay removed.
      const kept = results.filter((r) => draft.files.some((d) => d.file === r.file));
      const profiled = kept.some((r) => r.profile);
      this.patch({ files: kept, analytics: draft.analytics && profiled, knowledge: draft.knowledge || !profiled });
    });
  }

  removeFile(index: number): void {
    const draft = this.draft;
    if (!draft) return;
    const files = draft.files.filter((_, i) => i !== index);
    if (files.length === 0) return this.close();
    this.patch({ files, analytics: draft.analytics && files.some((f) => f.profile) });
  }

  choose(change: Partial<Pick<ImportDraft, "analytics" | "knowledge" | "feed">>): void {
    this.patch(change);
  }

  close(): void {
    this.opened++;
    this.setDraft(null);
  }

  async importDraftFiles(): Promise<void> {
    const draft = this.draft;
    if (!draft || draft.busy) return;
    if (!draft.analytics && !draft.knowledge) return this.patch({ error: "Choose Analytics, AI Knowledge, or both." });
    this.patch({ busy: true, error: "" });
    const imported: ImportedSource[] = [];
    const failures: string[] = [];
    for (const entry of draft.files) {
      const asData = Boolean(entry.profile) && draft.analytics;
      if (!asData && !draft.knowledge) continue;
      let result: Awaited<ReturnType<Importer["importTableAsSource"]>> | undefined;
      if (asData) {
        try {
          result = await this.importer.importTableAsSource(entry.file, draft.feed, draft.knowledge);
        } catch (error) {
          failures.push(`${entry.file.name}: ${messageOf(error) || "Import failed"}`);
          continue;
        }
      }
      let knowledge = false;
      let knowledgeError: string | undefined;
      if (draft.knowledge) {
        try {
          await this.importer.uploadKnowledgeDocument(entry.file);
          knowledge = true;
        } catch (error) {
          knowledgeError = messageOf(error) || "Could not upload to AI Knowledge.";
        }
      }
      const source: ImportedSource = {
        sourceName: sourceNameOf(entry),
        rowCount: result?.rowCount ?? entry.profile?.rowCount ?? 0,
        headers: result?.headers ?? entry.profile?.headers ?? [],
        fields: entry.profile?.fields ?? [],
        preview: entry.profile?.preview ?? [],
        aiFeed: asData && draft.feed,
        knowledge,
      };
      if (result) Object.assign(source, { integrationId: result.integrationId, storedRows: result.storedRows });
      if (knowledgeError) source.knowledgeError = knowledgeError;
      imported.push(source);
    }
    if (imported.length === 0) {
      return this.patch({ busy: false, error: failures.length ? failures.join(" ") : "Nothing was imported." });
    }

    this.sources.push(...imported);
    this.ctx.session.rememberFiles([]);
    const messages: ChatMessage[] = imported.map((s) => ({ role: "assistant", content: importMessage(s), datasetCard: s }));
    if (failures.length > 0) {
      messages.push({ role: "assistant", content: ["Some files could not be imported:", ...failures].join("\n"), error: true });
    }
    const store = this.ctx.store;
    store.set({ messages: [...store.getState().messages, ...messages] });
    this.close();
    if (draft.question) {
      for (const s of imported) this.sent.add(s.sourceName);
      await this.ctx.session.sendTurn(draft.question, {
        context: importedSourcesContext(imported),
        filesOverride: [],
        skipGate: true,
      });
    }
  }

  async askWithoutSaving(): Promise<void> {
    const draft = this.draft;
    if (!draft || draft.busy) return;
    const files = draft.files.map((d) => d.file);
    this.close();
    this.ctx.session.rememberFiles(files);
    await this.ctx.session.sendTurn(draft.question || ASK_WITHOUT_SAVING, { filesOverride: files, askOnly: true });
  }

  /** Sources not yet described to the agent, described once. */
  takeImportedSourcesContext(): string {
    const unsent = this.sources.filter((s) => !this.sent.has(s.sourceName));
    for (const s of unsent) this.sent.add(s.sourceName);
    return importedSourcesContext(unsent);
  }

  reset(): void {
    this.close();
    this.sources = [];
    this.sent = new Set();
  }
}
