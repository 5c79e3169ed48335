import type { ChatServices, ChatState, ChatStore, DataSourceRef } from "./chatState";
import type { TurnHooks } from "./extensions";
import { normaliseInteraction } from "./interaction";
import { buildSuggestions } from "./suggestions";
import type { SessionShared, TurnPipeline } from "./turnPipeline";

/** Opening the screen and its conversations: preferences, suggestions, stored messages, the address. */
export class ConversationLoader {
  private generation = 0;
  private loadSeq = 0;
  private addressHandled = false;
  /** The running load of the shown conversation's messages. */
  private loading: Promise<void> | null = null;
  dataSources: DataSourceRef[] = [];

  constructor(
    private readonly store: ChatStore,
    private readonly services: ChatServices,
    private readonly hooks: TurnHooks,
    private readonly shared: SessionShared,
    private readonly pipeline: TurnPipeline,
  ) {}

  /** The screen is shown: read the mode preference and the suggestions. Returns the detach. */
  attach(): () => void {
    const generation = ++this.generation;
    this.shared.attached = true;
    const live = () => this.generation === generation && this.shared.attached;
    void this.readModePreference(live);
    void this.readSuggestions(live);
    return () => {
      if (this.generation === generation) this.shared.attached = false;
    };
  }

  private async readModePreference(live: () => boolean) {
    try {
      const userId = await this.services.currentUserId();
      if (!userId) return;
      const value = (await this.services.getSetting("agent_preferences", { userId }, { defaultMode: "agent" })) as
        | { defaultMode?: unknown }
        | null;
      const mode = value?.defaultMode;
      if (live() && !this.shared.modeChosenByUser && (mode === "agent" || mode === "chat")) this.store.set({ mode });
    } catch {
      // The default mode stays.
    }
  }

  private async readSuggestions(live: () => boolean) {
    try {
      const userId = await this.services.currentUserId();
      const [organisationId, sources] = await Promise.all([
        userId ? this.services.organisationOf(userId) : Promise.resolve(undefined),
        // Without the sources the description still gives suggestions.
        this.services.listDataSources ? this.services.listDataSources().catch(() => []) : Promise.resolve([]),
      ]);
      const context = (organisationId
        ? await this.services.getSetting("workspace_context", { organisationId }, null)
        : null) as { companyName?: unknown; description?: unknown } | null;
      if (!live()) return;
      this.dataSources = (sources ?? []).map((s) => ({ name: String(s.name ?? ""), structured: Boolean(s.structured) }));
      const companyName = typeof context?.companyName === "string" ? context.companyName.trim() : "";
      this.store.set({
        companyName,
        suggestions: buildSuggestions(this.dataSources.map((s) => s.name), context?.description),
      });
    } catch {
      // Defaults stay.
    }
  }

  /** The route's conversation id changed (or the screen opened). */
  showConversation(id: string | null): void {
    const patch: Partial<ChatState> = { notice: "", conversationId: id };
    if (id && id === this.shared.selfNavigatedId) {
      // This screen's own turn has just created the conversation; it already shows it.
      this.shared.selfNavigatedId = null;
      this.store.set(patch);
      return;
    }
    if (id !== this.store.getState().conversationId) {
      // Nothing of the conversation left behind may reach this one: not its running turn, not
      // what Regenerate would send again, not its messages.
      this.pipeline.leaveConversation();
      Object.assign(patch, { lastQuestion: "", messages: [], pendingInteraction: null, sessionTokens: 0 });
    }
    if (!id) {
      this.loading = null;
      this.store.set({ ...patch, messages: [] });
      this.hooks.restoreConversation?.(null);
      return;
    }
    this.store.set(patch);
    this.hooks.restoreConversation?.(id);
    const seq = ++this.loadSeq;
    const current = () => this.store.getState().conversationId === id && this.loadSeq === seq;
    const load = this.services.loadConversationMessages(id).then(
      (messages) => {
        if (!current()) return;
        // Only the latest answer can still be waiting on the user; an earlier one was answered.
        const latest = [...messages].reverse().find((m) => m.role === "assistant");
        const withInteraction = latest?.interaction ? latest : undefined;
        const tokens = messages.reduce((sum, m) => sum + (Number(m.usage?.totalTokens) || 0), 0);
        this.store.set({
          messages,
          pendingInteraction: withInteraction ? normaliseInteraction(withInteraction.interaction) : null,
          sessionTokens: tokens,
        });
      },
      (error: unknown) => {
        if (!current()) return;
        this.store.set({ notice: (error as { message?: string })?.message || "Could not load this conversation" });
      },
    );
    const settled: Promise<void> = load.then(() => {
      if (this.loading === settled) this.loading = null;
    });
    this.loading = settled;
  }

  /** Runs once the shown conversation's messages are in, so a turn's messages follow them. */
  private afterLoad(action: () => void): void {
    const waiting = this.loading;
    if (!waiting) return action();
    const id = this.store.getState().conversationId;
    void waiting.then(() => {
      if (this.store.getState().conversationId === id) action();
    });
  }

  /**
   * The address's query: acted on once per showing. Returns the address to replace it with,
   * or null when nothing was done.
   */
  handleAddress(search: string): string | null {
    if (this.addressHandled) return null;
    const params = new URLSearchParams(search);
    const q = (params.get("q") ?? "").trim();
    const intent = params.get("intent") === "knowledge" ? "knowledge" : "data";
    const files = this.services.takePendingChatFiles();
    const state = this.store.getState();
    const here = state.conversationId ? `/c/${state.conversationId}` : "/";
    if (files.length > 0) {
      this.addressHandled = true;
      this.pipeline.lastFiles = files;
      if (this.hooks.openImportDraft) this.hooks.openImportDraft(files, q, intent);
      else if (q) this.afterLoad(() => void this.pipeline.sendTurn(q, { filesOverride: files }));
      else this.store.set({ attachedFiles: [...state.attachedFiles, ...files] });
      return here;
    }
    if (q) {
      this.addressHandled = true;
      this.store.set({ composerText: "" });
      this.afterLoad(() => void this.pipeline.sendTurn(q));
      return here;
    }
    return null;
  }
}
