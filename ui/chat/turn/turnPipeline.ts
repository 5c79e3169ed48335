import { cleanAgentText } from "../stream/cleanAgentText";
import type { ChatCallbacks, ChatCompletion, ChatRequest } from "../stream/types";
import type { ChatMessage } from "../records/types";
import { FALLBACK_ANSWER } from "../message/MessageView";
import { errorContent } from "./advice";
import type { ChatEnv, ChatServices, ChatStore, ToolProgressEntry } from "./chatState";
import type { GateResult, HeldTurn, TurnHooks, TurnOptions } from "./extensions";
import { normaliseInteraction } from "./interaction";
import { isPlainTurn } from "./plainTurn";

export const MAX_FINDINGS = 5;

/** What the pipeline shares with the conversation loader. */
export interface SessionShared {
  /** The screen is shown (a late turn may not move the address otherwise). */
  attached: boolean;
  /** The conversation this screen's own turn has just created and moved to. */
  selfNavigatedId: string | null;
  /** The user picked a mode on this screen; the stored preference no longer applies. */
  modeChosenByUser: boolean;
}

interface Turn {
  accumulated: string;
  finished: boolean;
  frame: number | null;
  controller: AbortController;
  conversationId: string | null;
  /** A plain turn that may wait in the offline queue when it reaches no service. */
  resend?: HeldTurn;
}

/** A turn after its first step: what it was asked with. */
interface TurnStart {
  text: string;
  options: TurnOptions;
  regenerate: boolean;
  files: File[];
  allowUpload: boolean;
}

/** After the gate: what goes on to the context step. */
interface GatedTurn extends TurnStart {
  message: string;
  filesToSend: File[];
}

/** After the context step: the request as it will be streamed. */
interface PreparedTurn extends GatedTurn {
  outgoing: string;
  context: string;
  uploadFiles: File[];
}

const INSPECT_FILES = "Inspect the attached file(s). Do not save or import them; just tell me what they contain.";
const NO_QUESTION = "What would you like me to help you with?";

/** One chat turn at a time: gate → context → stream → finish. */
export class TurnPipeline {
  private turn: Turn | null = null;
  /** From a turn's first step until it streams or ends: a second send waits its turn. */
  private starting = false;

  // Turn memory: kept between turns, never shown.
  lastFiles: File[] = [];
  private lastUploadPermission = false;
  private lastContext = "";

  constructor(
    private readonly store: ChatStore,
    private readonly services: ChatServices,
    private readonly env: ChatEnv,
    private readonly hooks: TurnHooks,
    private readonly shared: SessionShared,
  ) {}

  get canSend(): boolean {
    const s = this.store.getState();
    return !this.starting && !s.sending && !s.evaluating && s.humanVerified;
  }

  async sendTurn(text?: string, options: TurnOptions = {}): Promise<void> {
    const start = this.begin(text, options);
    if (!start) return;
    const held = this.holdOffline(start);
    if (held) return held;
    let prepared: PreparedTurn;
    this.starting = true;
    try {
      // Each step awaits only when a feature takes part, so a plain turn is sent at once.
      const gated = this.gates(start)
        ? this.afterGate(start, await this.hooks.gate!(this.gateInput(start)))
        : this.afterGate(start);
      if (!gated) return;
      const attachment = this.hooks.buildAttachmentContext
        ? await this.hooks.buildAttachmentContext(gated.filesToSend, { allowUpload: gated.allowUpload })
        : { context: "", uploadFiles: gated.filesToSend };
      prepared = this.context(gated, attachment);
    } catch (error) {
      this.store.set({ turnStartedAt: null, notice: (error as { message?: string })?.message || "Could not prepare this turn" });
      return;
    } finally {
      this.starting = false;
    }
    await this.stream(prepared);
  }

  private begin(text: string | undefined, options: TurnOptions): TurnStart | null {
    const s = this.store.getState();
    const message = (text ?? s.composerText).trim();
    const regenerate = Boolean(options.regenerate);
    if (this.starting || s.sending || s.evaluating || !s.humanVerified) return null;
    if (!regenerate && !message && s.attachedFiles.length === 0) return null;
    if (regenerate && !s.lastQuestion) return null;

    this.store.set({ turnStartedAt: this.env.now() });
    const files = regenerate ? this.lastFiles : (options.filesOverride ?? s.attachedFiles);
    let allowUpload = regenerate
      ? this.lastUploadPermission
      : (options.allowUpload ?? this.hooks.wantsToSave?.(message) ?? false);
    if (options.askOnly) allowUpload = false;
    return { text: message, options, regenerate, files, allowUpload };
  }

  /** While the service is known to be away, a plain message waits in the offline queue instead. */
  private holdOffline(start: TurnStart): Promise<void> | null {
    if (!this.hooks.holdTurn || !isPlainTurn(start)) return null;
    const s = this.store.getState();
    const held = this.hooks.holdTurn({ text: start.text, conversationId: s.conversationId, mode: s.mode });
    if (held) this.store.set({ turnStartedAt: null });
    return held;
  }

  private gates(start: TurnStart): boolean {
    return !start.regenerate && !start.options.skipGate && !start.options.askOnly && Boolean(this.hooks.gate);
  }

  private gateInput(start: TurnStart) {
    return { text: start.text, files: start.files, options: start.options, mode: this.store.getState().mode };
  }

  /** What the gate decided; null when the turn ends here (a decision, or the import card). */
  private afterGate(start: TurnStart, result?: GateResult): GatedTurn | null {
    const { options, regenerate, files, text } = start;
    const turn: GatedTurn = { ...start, message: text, filesToSend: files };
    if (result?.outcome === "decision") return null;
    const evaluated = result?.outcome === "proceed";
    if (result?.outcome === "proceed") {
      if (result.message) turn.message = result.message;
      if (result.files && result.files.length > 0) turn.filesToSend = result.files;
    }
    const gated = !regenerate && !options.skipGate && !options.askOnly;
    if (gated && !evaluated && files.length > 0 && this.hooks.openImportDraft) {
      this.lastFiles = files;
      this.store.set({ attachedFiles: [], composerText: "", turnStartedAt: null });
      this.hooks.openImportDraft(files, text);
      return null;
    }
    return turn;
  }

  private context(turn: GatedTurn, attachment: { context: string; uploadFiles: File[] }): PreparedTurn {
    const { regenerate, options, files } = turn;
    const ownContext = regenerate ? "" : options.context || (this.hooks.takeImportedSourcesContext?.() ?? "");
    const outgoing = regenerate
      ? this.store.getState().lastQuestion
      : turn.message || (files.length > 0 ? INSPECT_FILES : NO_QUESTION);
    const context = regenerate ? this.lastContext : [ownContext, attachment.context].filter((c) => c).join("\n\n");
    return { ...turn, outgoing, context, uploadFiles: attachment.uploadFiles };
  }

  private async stream(prepared: PreparedTurn): Promise<void> {
    const { regenerate, options, text, files, filesToSend, allowUpload, outgoing, context } = prepared;
    let messages = this.store.getState().messages;
    if (regenerate) {
      if (messages.at(-1)?.role === "assistant") messages = messages.slice(0, -1);
      this.store.set({ messages });
    } else {
      this.lastFiles = filesToSend;
      this.lastUploadPermission = allowUpload;
      this.lastContext = context;
      const shown = options.userMessage || text || `Attached: ${filesToSend.map((f) => f.name).join(", ")}`;
      this.store.set({
        messages: [...messages, { role: "user", content: shown }],
        lastQuestion: outgoing,
        composerText: "",
        attachedFiles: [],
      });
    }

    const s = this.store.getState();
    const turn: Turn = {
      accumulated: "",
      finished: false,
      frame: null,
      controller: new AbortController(),
      conversationId: s.conversationId,
    };
    this.turn = turn;
    this.store.set({
      sending: true,
      thinking: true,
      activeTools: [],
      streamingText: "",
      notice: "",
      plan: null,
      toolProgress: [],
      findings: [],
      pendingInteraction: null,
      turnMode: s.mode,
    });

    const request: ChatRequest = {
      message: outgoing,
      context,
      temporary: files.length > 0 && !allowUpload,
      files: prepared.uploadFiles,
      signal: turn.controller.signal,
      source: "velmora-agent",
      workspaceId: "all",
      mode: s.mode,
    };
    if (turn.conversationId) request.conversationId = turn.conversationId;
    const clientId = regenerate ? undefined : this.hooks.clientMessageId?.();
    if (clientId) {
      request.clientMessageId = clientId;
      if (isPlainTurn(prepared) && outgoing === text) turn.resend = { text, clientId, conversationId: turn.conversationId, mode: s.mode };
    }
    // The service then replaces the stored exchange instead of adding a second one.
    if (regenerate && turn.conversationId) request.regenerate = true;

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
    const store = this.store;
    return {
      onThinking: () => live() && store.set({ thinking: true }),
      onToolStart: (tool) => {
        if (!live()) return;
        const active = store.getState().activeTools;
        store.set({ thinking: false, activeTools: active.includes(tool) ? active : [...active, tool] });
      },
      onToolComplete: (tool) => live() && store.set({ activeTools: store.getState().activeTools.filter((t) => t !== tool) }),
      onPlan: (plan) => live() && store.set({ plan }),
      onProgress: (p) => {
        if (!live()) return;
        const entry: ToolProgressEntry = { tool: p.tool, status: p.status, ok: p.ok, elapsedMs: p.elapsedMs };
        const list = store.getState().toolProgress;
        const at = list.findIndex((e) => e.tool === p.tool);
        store.set({ toolProgress: at === -1 ? [...list, entry] : list.map((e, i) => (i === at ? entry : e)) });
      },
      onFinding: (finding) => {
        if (!live()) return;
        const shown = store.getState().findings;
        if (shown.length >= MAX_FINDINGS || shown.some((f) => f.title === finding.title)) return;
        store.set({ findings: [...shown, finding] });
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
          if (live()) store.set({ streamingText: turn.accumulated, thinking: false });
        });
        // A scheduler may run the refresh at once (measurements do); nothing is pending then.
        if (!ran) turn.frame = handle;
      },
      onEvent: (type, payload) => {
        if (live() && type === "interaction.required") store.set({ pendingInteraction: normaliseInteraction(payload) });
      },
      onComplete: (completion) => live() && this.complete(turn, completion),
      onError: (message, code) => live() && this.fail(turn, message, code),
    };
  }

  private complete(turn: Turn, completion: ChatCompletion): void {
    const answer = cleanAgentText(turn.accumulated).trim();
    const tokens = Number(completion.usage?.totalTokens) || 0;
    const s = this.store.getState();
    const patch: Partial<typeof s> = {};
    if (tokens > 0) patch.sessionTokens = s.sessionTokens + tokens;
    if (completion.interaction) patch.pendingInteraction = normaliseInteraction(completion.interaction);
    this.store.set(patch);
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
    const current = this.store.getState().conversationId;
    if (id) this.hooks.setExecutionStatus?.(id, "completed");
    if (id && id !== current) {
      this.hooks.adoptConversation?.(id);
      // A turn that ends after the user left the screen leaves them where they chose to be.
      if (this.shared.attached && turn.conversationId === current) {
        this.shared.selfNavigatedId = id;
        // The router applies the address in a transition that input can hold back; a turn sent
        // meanwhile (a form's follow-up) belongs to this conversation, not to a new one.
        this.store.set({ conversationId: id });
        this.env.navigate(`/c/${encodeURIComponent(id)}`, { replace: !current });
      }
    }
    this.hooks.releaseHeld?.();
  }

  private fail(turn: Turn, message: string, code?: string): void {
    // Sent again later under the same client id, so it is stored once even if it did arrive.
    if (code === "NETWORK" && !turn.accumulated && turn.resend && this.hooks.queueUnsent?.(turn.resend)) {
      this.finish(turn, null);
      return;
    }
    const current = this.store.getState().conversationId;
    if (current) this.hooks.setExecutionStatus?.(current, "failed");
    if (code === "ABORTED" && turn.accumulated.trim()) {
      const kept = cleanAgentText(turn.accumulated);
      this.finish(
        turn,
        kept ? { role: "assistant", content: kept, stopped: true } : { role: "assistant", content: "Stopped.", error: true },
      );
      return;
    }
    this.finish(turn, { role: "assistant", content: errorContent(message, code, this.services.portalUrl), error: true });
  }

  private finish(turn: Turn, message: ChatMessage | null): void {
    if (turn.finished) return;
    turn.finished = true;
    if (turn.frame !== null) this.env.cancelFrame(turn.frame);
    turn.frame = null;
    if (this.turn === turn) this.turn = null;
    this.store.set({
      messages: message ? [...this.store.getState().messages, message] : this.store.getState().messages,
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

  /** New Chat: the running turn ends here (its late callbacks are ignored) and the memory goes. */
  reset(): void {
    const running = this.turn;
    if (running) running.controller.abort();
    this.release(running);
    this.forget();
  }

  /**
   * Another conversation is shown. A running turn goes on for the conversation it was asked in
   * (the service stores its answer there) but no longer draws on this one.
   */
  leaveConversation(): void {
    const running = this.turn;
    this.release(running);
    this.forget();
    if (running) {
      this.store.set({ sending: false, thinking: false, streamingText: "", activeTools: [], turnStartedAt: null });
    }
  }

  private release(running: Turn | null): void {
    if (!running) return;
    running.finished = true;
    if (running.frame !== null) this.env.cancelFrame(running.frame);
    running.frame = null;
    this.turn = null;
  }

  private forget(): void {
    this.lastFiles = [];
    this.lastContext = "";
    this.lastUploadPermission = false;
  }
}
