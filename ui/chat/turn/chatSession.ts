import { cleanAgentText } from "../stream/cleanAgentText";
import type { AgentFinding, AgentPlan, ChatCompletion, ChatMode, ChatRequest, ChatCallbacks } from "../stream/types";
import type { ChatMessage } from "../records/types";
import { FALLBACK_ANSWER } from "../message/MessageView";
import { errorContent } from "./advice";
import { normaliseInteraction, type PendingInteraction } from "./interaction";
import { buildSuggestions, DEFAULT_SUGGESTIONS, MAX_ATTACHMENT_BYTES } from "./suggestions";

export const MAX_FINDINGS = 5;
export const VERIFIED_KEY = "velmora_human_verified";

export interface ToolProgressEntry {
  tool: string;
  status: string;
  ok: boolean;
  elapsedMs?: number;
}

/** Everything the chat screen shows; replaced as a whole on every change. */
export interface ChatState {
  conversationId: string | null;
  messages: ChatMessage[];
  composerText: string;
  attachedFiles: File[];
  mode: ChatMode;
  sending: boolean;
  evaluating: boolean;
  thinking: boolean;
  activeTools: string[];
  streamingText: string;
  /** Mode of the running turn (the progress block says " · investigating" in agent mode). */
  turnMode: ChatMode;
  plan: AgentPlan | null;
  /** In the order each tool first reported. */
  toolProgress: ToolProgressEntry[];
  findings: AgentFinding[];
  pendingInteraction: PendingInteraction | null;
  turnStartedAt: number | null;
  notice: string;
  lastQuestion: string;
  sessionTokens: number;
  suggestions: string[];
  companyName: string;
  humanVerified: boolean;
  dragging: boolean;
}

export interface TurnOptions {
  regenerate?: boolean;
  filesOverride?: File[];
  allowUpload?: boolean;
  askOnly?: boolean;
  skipGate?: boolean;
  userMessage?: string;
  context?: string;
}

export interface DataSourceRef {
  name: string;
  structured: boolean;
}

/** What a turn gets from the decision gate. */
export type GateResult =
  | { outcome: "unavailable" }
  | { outcome: "decision" }
  | { outcome: "proceed"; message?: string; files?: File[] };

/**
 * Slots for the decision gate, its drafts and the attachment roads, which plug into the turn.
 * Without them a turn is never evaluated and its files are uploaded with it.
 */
export interface TurnPlugins {
  gate?(turn: { text: string; files: File[]; options: TurnOptions; mode: ChatMode }): Promise<GateResult>;
  /** Opens the import card for files of a turn that could not be evaluated. */
  openImportDraft?(files: File[], question: string): void;
  wantsToSave?(text: string): boolean;
  /** Description of imported sources not yet sent to the agent (marks them sent). */
  takeImportedSourcesContext?(): string;
  buildAttachmentContext?(files: File[], options: { allowUpload: boolean }): Promise<{ context: string; uploadFiles: File[] }>;
  setExecutionStatus?(conversationId: string, status: "completed" | "failed"): void;
  /** The first completed turn of a new conversation: move the unsaved draft to its id. */
  adoptConversation?(conversationId: string): void;
  /** Showing a conversation (or the unsaved one, with no id): restore its draft. */
  restoreConversation?(conversationId: string | null): void;
  /** Turn completed: release files and analyses held for a decision. */
  releaseHeld?(): void;
  /** New Chat: forget decisions, drafts, import card and imported sources. */
  resetForNewChat?(conversationId: string | null): void;
}

export interface ChatServices {
  streamChat(request: ChatRequest, callbacks: ChatCallbacks): Promise<void>;
  loadConversationMessages(conversationId: string): Promise<ChatMessage[]>;
  takePendingChatFiles(): File[];
  currentUserId(): Promise<string>;
  organisationOf(userId?: string): Promise<string | undefined>;
  getSetting(key: string, scope: { userId?: string; organisationId?: string }, fallback?: unknown): Promise<unknown>;
  setSetting(key: string, value: unknown, scope: { userId?: string; organisationId?: string }): Promise<unknown>;
  listDataSources?(): Promise<DataSourceRef[]>;
  portalUrl: string;
  /** Whether sending needs the human check first (web pages; never inside the desktop host). */
  verificationApplies: boolean;
}

export interface ChatEnv {
  navigate(path: string, options: { replace: boolean }): void;
  /** Schedules a display refresh; the default is the next animation frame. */
  requestFrame(callback: () => void): number;
  cancelFrame(handle: number): void;
  now(): number;
  sessionStorage?: Pick<Storage, "getItem" | "setItem">;
}

interface Turn {
  accumulated: string;
  finished: boolean;
  frame: number | null;
  controller: AbortController;
  conversationId: string | null;
}

function initialVerified(services: ChatServices, env: ChatEnv): boolean {
  if (!services.verificationApplies) return true;
  try {
    return env.sessionStorage?.getItem(VERIFIED_KEY) === "1";
  } catch {
    return false;
  }
}

type Listener = () => void;

/**
 * The chat screen's state and operations. Kept outside React so one turn, its callbacks and the
 * at-most-once-per-frame display refresh are plain code the tests can drive step by step.
 */
export class ChatSession {
  private state: ChatState;
  private listeners = new Set<Listener>();
  private turn: Turn | null = null;
  private generation = 0;
  private attached = false;
  private loadSeq = 0;

  // Turn memory: kept between turns, never shown.
  private lastFiles: File[] = [];
  private lastUploadPermission = false;
  private lastContext = "";
  private selfNavigatedId: string | null = null;
  private addressHandled = false;
  private modeChosenByUser = false;
  dataSources: DataSourceRef[] = [];

  constructor(
    private readonly services: ChatServices,
    private readonly env: ChatEnv,
    private readonly plugins: TurnPlugins = {},
  ) {
    this.state = {
      conversationId: null,
      messages: [],
      composerText: "",
      attachedFiles: [],
      mode: "agent",
      sending: false,
      evaluating: false,
      thinking: false,
      activeTools: [],
      streamingText: "",
      turnMode: "agent",
      plan: null,
      toolProgress: [],
      findings: [],
      pendingInteraction: null,
      turnStartedAt: null,
      notice: "",
      lastQuestion: "",
      sessionTokens: 0,
      suggestions: DEFAULT_SUGGESTIONS,
      companyName: "",
      humanVerified: initialVerified(services, env),
      dragging: false,
    };
  }

  // ---- store plumbing -------------------------------------------------------------------

  getState = (): ChatState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<ChatState>): void {
    const next = { ...this.state, ...patch };
    // A reopened conversation offers Regenerate: the last question follows the messages.
    if (patch.messages && !next.lastQuestion) {
      const lastUser = [...next.messages].reverse().find((m) => m.role === "user");
      if (lastUser) next.lastQuestion = lastUser.content;
    }
    this.state = next;
    for (const listener of this.listeners) listener();
  }

  // ---- opening and showing --------------------------------------------------------------

  /** The screen is shown: read the mode preference and the suggestions. Returns the detach. */
  attach(): () => void {
    const generation = ++this.generation;
    this.attached = true;
    const live = () => this.generation === generation && this.attached;
    void this.readModePreference(live);
    void this.readSuggestions(live);
    return () => {
      if (this.generation === generation) this.attached = false;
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
      if (live() && !this.modeChosenByUser && (mode === "agent" || mode === "chat")) this.set({ mode });
    } catch {
      // The default mode stays.
    }
  }

  private async readSuggestions(live: () => boolean) {
    try {
      const userId = await this.services.currentUserId();
      const [organisationId, sources] = await Promise.all([
        userId ? this.services.organisationOf(userId) : Promise.resolve(undefined),
        this.services.listDataSources ? this.services.listDataSources() : Promise.resolve([]),
      ]);
      const context = (organisationId
        ? await this.services.getSetting("workspace_context", { organisationId }, null)
        : null) as { companyName?: unknown; description?: unknown } | null;
      if (!live()) return;
      this.dataSources = (sources ?? []).map((s) => ({ name: String(s.name ?? ""), structured: Boolean(s.structured) }));
      const companyName = typeof context?.companyName === "string" ? context.companyName.trim() : "";
      this.set({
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
    if (!id) {
      this.set({ ...patch, messages: [] });
      this.plugins.restoreConversation?.(null);
      return;
    }
    if (id === this.selfNavigatedId) {
      // This screen's own turn has just created the conversation; it already shows it.
      this.selfNavigatedId = null;
      this.set(patch);
      return;
    }
    this.set(patch);
    this.plugins.restoreConversation?.(id);
    const seq = ++this.loadSeq;
    const current = () => this.state.conversationId === id && this.loadSeq === seq;
    this.services.loadConversationMessages(id).then(
      (messages) => {
        if (!current()) return;
        const withInteraction = [...messages].reverse().find((m) => m.role === "assistant" && m.interaction);
        const tokens = messages.reduce((sum, m) => sum + (Number(m.usage?.totalTokens) || 0), 0);
        this.set({
          messages,
          pendingInteraction: withInteraction ? normaliseInteraction(withInteraction.interaction) : null,
          sessionTokens: tokens,
        });
      },
      (error: unknown) => {
        if (!current()) return;
        this.set({ notice: (error as { message?: string })?.message || "Could not load this conversation" });
      },
    );
  }

  /**
   * The address's query: acted on once per showing. Returns the address to replace it with,
   * or null when nothing was done.
   */
  handleAddress(search: string): string | null {
    if (this.addressHandled) return null;
    const params = new URLSearchParams(search);
    const q = (params.get("q") ?? "").trim();
    const files = this.services.takePendingChatFiles();
    const here = this.state.conversationId ? `/c/${this.state.conversationId}` : "/";
    if (files.length > 0) {
      this.addressHandled = true;
      this.lastFiles = files;
      if (this.plugins.openImportDraft) this.plugins.openImportDraft(files, q);
      else if (q) void this.sendTurn(q, { filesOverride: files });
      else this.set({ attachedFiles: [...this.state.attachedFiles, ...files] });
      return here;
    }
    if (q) {
      this.addressHandled = true;
      this.set({ composerText: "" });
      void this.sendTurn(q);
      return here;
    }
    return null;
  }

  // ---- composer ---------------------------------------------------------------------------

  setComposerText(text: string): void {
    this.set({ composerText: text });
  }

  setDragging(dragging: boolean): void {
    if (this.state.dragging !== dragging) this.set({ dragging });
  }

  dismissNotice(): void {
    this.set({ notice: "" });
  }

  markVerified(token: string | null): void {
    if (!token) return;
    try {
      this.env.sessionStorage?.setItem(VERIFIED_KEY, "1");
    } catch {
      // A failed write only means the check is asked again next session.
    }
    this.set({ humanVerified: true });
  }

  addAttachments(files: File[]): void {
    const refused = files.filter((f) => f.size > MAX_ATTACHMENT_BYTES);
    const accepted = files.filter((f) => f.size <= MAX_ATTACHMENT_BYTES);
    const attached = [...this.state.attachedFiles];
    for (const file of accepted) {
      if (!attached.some((a) => a.name === file.name && a.size === file.size)) attached.push(file);
    }
    const patch: Partial<ChatState> = { attachedFiles: attached };
    if (refused.length > 0) patch.notice = refused.map((f) => `${f.name} is larger than 20 MB`).join(", ");
    this.set(patch);
  }

  removeAttachment(index: number): void {
    this.set({ attachedFiles: this.state.attachedFiles.filter((_, i) => i !== index) });
  }

  changeChatMode(mode: ChatMode): void {
    this.modeChosenByUser = true;
    this.set({ mode });
    void this.services
      .currentUserId()
      .then((userId) => this.services.setSetting("agent_preferences", { defaultMode: mode }, { userId }))
      .catch(() => {});
  }

  // ---- the turn ---------------------------------------------------------------------------

  get canSend(): boolean {
    const s = this.state;
    return !s.sending && !s.evaluating && s.humanVerified;
  }

  async sendTurn(text?: string, options: TurnOptions = {}): Promise<void> {
    const message0 = (text ?? this.state.composerText).trim();
    const regenerate = Boolean(options.regenerate);
    const s = this.state;
    if (s.sending || s.evaluating || !s.humanVerified) return;
    if (!regenerate && !message0 && s.attachedFiles.length === 0) return;
    if (regenerate && !s.lastQuestion) return;

    this.set({ turnStartedAt: this.env.now() });

    const turnFiles = regenerate ? this.lastFiles : (options.filesOverride ?? s.attachedFiles);
    let filesToSend = turnFiles;
    let message = message0;
    let allowUpload = regenerate
      ? this.lastUploadPermission
      : (options.allowUpload ?? (this.plugins.wantsToSave ? this.plugins.wantsToSave(message0) : true));
    if (options.askOnly) allowUpload = false;

    const gated = !regenerate && !options.skipGate && !options.askOnly;
    let evaluated = false;
    if (gated && this.plugins.gate) {
      const result = await this.plugins.gate({ text: message0, files: turnFiles, options, mode: this.state.mode });
      if (result.outcome === "decision") return;
      if (result.outcome === "proceed") {
        evaluated = true;
        if (result.message) message = result.message;
        if (result.files && result.files.length > 0) filesToSend = result.files;
      }
    }

    if (gated && !evaluated && turnFiles.length > 0 && this.plugins.openImportDraft) {
      this.lastFiles = turnFiles;
      this.set({ attachedFiles: [], composerText: "", turnStartedAt: null });
      this.plugins.openImportDraft(turnFiles, message0);
      return;
    }

    const ownContext = regenerate
      ? ""
      : options.context || (this.plugins.takeImportedSourcesContext?.() ?? "");
    const outgoing = regenerate
      ? this.state.lastQuestion
      : message ||
        (turnFiles.length > 0
          ? "Inspect the attached file(s). Do not save or import them; just tell me what they contain."
          : "What would you like me to help you with?");

    const attachment = this.plugins.buildAttachmentContext
      ? await this.plugins.buildAttachmentContext(filesToSend, { allowUpload })
      : { context: "", uploadFiles: filesToSend };
    const fullContext = regenerate
      ? this.lastContext
      : [ownContext, attachment.context].filter((c) => c).join("\n\n");

    let messages = this.state.messages;
    if (regenerate) {
      if (messages.at(-1)?.role === "assistant") messages = messages.slice(0, -1);
      this.set({ messages });
    } else {
      this.lastFiles = filesToSend;
      this.lastUploadPermission = allowUpload;
      this.lastContext = fullContext;
      const shown =
        options.userMessage || message0 || `Attached: ${filesToSend.map((f) => f.name).join(", ")}`;
      this.set({
        messages: [...messages, { role: "user", content: shown }],
        lastQuestion: outgoing,
        composerText: "",
        attachedFiles: [],
      });
    }

    const turn: Turn = {
      accumulated: "",
      finished: false,
      frame: null,
      controller: new AbortController(),
      conversationId: this.state.conversationId,
    };
    this.turn = turn;
    this.set({
      sending: true,
      thinking: true,
      activeTools: [],
      streamingText: "",
      notice: "",
      plan: null,
      toolProgress: [],
      findings: [],
      pendingInteraction: null,
      turnMode: this.state.mode,
    });

    const request: ChatRequest = {
      message: outgoing,
      context: fullContext,
      temporary: turnFiles.length > 0 && !allowUpload,
      files: attachment.uploadFiles,
      signal: turn.controller.signal,
      source: "velmora-agent",
      workspaceId: "all",
      mode: this.state.mode,
    };
    if (turn.conversationId) request.conversationId = turn.conversationId;

    try {
      await this.services.streamChat(request, this.callbacks(turn));
    } catch (error) {
      // The client reports through callbacks; should it ever throw, the turn still ends.
      if (!turn.finished) this.fail(turn, (error as { message?: string })?.message || "Stream interrupted", "STREAM");
    }
    if (!turn.finished) {
      this.finish(turn, { role: "assistant", content: cleanAgentText(turn.accumulated) || FALLBACK_ANSWER });
    }
  }

  private callbacks(turn: Turn): ChatCallbacks {
    const live = () => !turn.finished && this.turn === turn;
    return {
      onThinking: () => live() && this.set({ thinking: true }),
      onToolStart: (tool) => {
        if (!live()) return;
        const tools = this.state.activeTools.includes(tool) ? this.state.activeTools : [...this.state.activeTools, tool];
        this.set({ thinking: false, activeTools: tools });
      },
      onToolComplete: (tool) => live() && this.set({ activeTools: this.state.activeTools.filter((t) => t !== tool) }),
      onPlan: (plan) => live() && this.set({ plan }),
      onProgress: (p) => {
        if (!live()) return;
        const entry: ToolProgressEntry = { tool: p.tool, status: p.status, ok: p.ok, elapsedMs: p.elapsedMs };
        const list = this.state.toolProgress;
        const at = list.findIndex((e) => e.tool === p.tool);
        this.set({ toolProgress: at === -1 ? [...list, entry] : list.map((e, i) => (i === at ? entry : e)) });
      },
      onFinding: (finding) => {
        if (!live()) return;
        const shown = this.state.findings;
        if (shown.length >= MAX_FINDINGS || shown.some((f) => f.title === finding.title)) return;
        this.set({ findings: [...shown, finding] });
      },
      onToken: (piece) => {
        if (!live()) return;
        turn.accumulated += piece;
        if (turn.frame !== null) return;
        // However fast pieces arrive, the visible text changes at most once per frame.
        let ran = false;
        const handle = this.env.requestFrame(() => {
          ran = true;
          turn.frame = null;
          if (live()) this.set({ streamingText: turn.accumulated, thinking: false });
        });
        // A scheduler may run the refresh at once (measurements do); nothing is pending then.
        if (!ran) turn.frame = handle;
      },
      onEvent: (type, payload) => {
        if (live() && type === "interaction.required") this.set({ pendingInteraction: normaliseInteraction(payload) });
      },
      onComplete: (completion) => live() && this.complete(turn, completion),
      onError: (message, code) => live() && this.fail(turn, message, code),
    };
  }

  private complete(turn: Turn, completion: ChatCompletion): void {
    const answer = cleanAgentText(turn.accumulated).trim();
    const tokens = Number(completion.usage?.totalTokens) || 0;
    const patch: Partial<ChatState> = {};
    if (tokens > 0) patch.sessionTokens = this.state.sessionTokens + tokens;
    if (completion.interaction) patch.pendingInteraction = normaliseInteraction(completion.interaction);
    this.set(patch);
    this.finish(turn, {
      role: "assistant",
      content: answer || FALLBACK_ANSWER,
      sources: Array.isArray(completion.sources) ? completion.sources : undefined,
      richResponse: completion.richResponse ?? null,
      interaction: completion.interaction ?? null,
      usage: completion.usage ?? null,
      elapsedMs: completion.elapsedMs ?? null,
      error: false,
    });

    const id = completion.conversationId;
    const current = this.state.conversationId;
    if (id && id !== current) {
      this.plugins.adoptConversation?.(id);
      this.plugins.setExecutionStatus?.(id, "completed");
      // A turn that ends after the user left the screen leaves them where they chose to be.
      if (this.attached && this.turnBelongsHere(turn)) {
        this.selfNavigatedId = id;
        this.env.navigate(`/c/${encodeURIComponent(id)}`, { replace: !current });
      }
    } else if (id) {
      this.plugins.setExecutionStatus?.(id, "completed");
    }
    this.plugins.releaseHeld?.();
  }

  private turnBelongsHere(turn: Turn): boolean {
    return turn.conversationId === this.state.conversationId;
  }

  private fail(turn: Turn, message: string, code?: string): void {
    const current = this.state.conversationId;
    if (current) this.plugins.setExecutionStatus?.(current, "failed");
    if (code === "ABORTED" && turn.accumulated.trim()) {
      const kept = cleanAgentText(turn.accumulated);
      this.finish(turn, kept ? { role: "assistant", content: kept } : { role: "assistant", content: "Stopped.", error: true });
      return;
    }
    this.finish(turn, { role: "assistant", content: errorContent(message, code, this.services.portalUrl), error: true });
  }

  private finish(turn: Turn, message: ChatMessage): void {
    if (turn.finished) return;
    turn.finished = true;
    if (turn.frame !== null) this.env.cancelFrame(turn.frame);
    turn.frame = null;
    if (this.turn === turn) this.turn = null;
    this.set({
      messages: [...this.state.messages, message],
      streamingText: "",
      thinking: false,
      activeTools: [],
      sending: false,
      turnStartedAt: null,
    });
  }

  stop(): void {
    this.turn?.controller.abort();
  }

  regenerate(): void {
    if (this.state.lastQuestion) void this.sendTurn(undefined, { regenerate: true });
  }

  /** The answer to an interaction panel button: its option text, past the gate. */
  answerInteraction(option: string): void {
    void this.sendTurn(option, { skipGate: true });
  }

  startNewChat(): void {
    const current = this.state.conversationId;
    const running = this.turn;
    if (running) {
      // The running turn ends here; its late callbacks are ignored.
      running.controller.abort();
      running.finished = true;
      if (running.frame !== null) this.env.cancelFrame(running.frame);
      this.turn = null;
    }
    this.lastFiles = [];
    this.lastContext = "";
    this.lastUploadPermission = false;
    this.plugins.resetForNewChat?.(current);
    this.set({
      messages: [],
      streamingText: "",
      attachedFiles: [],
      composerText: "",
      notice: "",
      thinking: false,
      sending: false,
      activeTools: [],
      lastQuestion: "",
      sessionTokens: 0,
      turnStartedAt: null,
    });
    this.env.navigate("/", { replace: false });
  }
}
