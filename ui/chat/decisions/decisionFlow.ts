import type { ChatMessage } from "../records/types";
import type { ExtensionContext, GateResult, TurnHooks, TurnOptions } from "../turn/extensions";
import type { ChatMode } from "../stream/types";
import { hasActionWord } from "./actionWords";
import type { DecisionApi } from "./decisionApi";
import type { DraftStore } from "./drafts";
import type { EvaluateRequest, ExecutionState, TurnDecision, TurnEvaluation } from "./types";

export const DECISIONS = "decisions";
export const UNAVAILABLE_NOTICE = "The decision service is unavailable right now. Please try again.";
export const CANCELLED_ANSWER = "Cancelled — nothing was saved or changed.";
const HISTORY_LENGTH = 8;

/** What the screen draws of the decision flow. */
export interface DecisionView {
  decision: TurnDecision | null;
}

export interface DecisionDeps {
  api: DecisionApi;
  drafts: DraftStore;
  analyse(files: File[]): Promise<unknown[]>;
}

/**
 * The decision gate and everything it keeps for one chat screen: the pending decision, the
 * execution state, the files and analyses held while a decision is open, and the drafts.
 */
export class DecisionFlow {
  private executionState: ExecutionState | null = null;
  private latestState: ExecutionState | null = null;
  private held = new Map<string, File>();
  private heldAnalyses: unknown[] = [];

  constructor(
    private readonly ctx: ExtensionContext,
    private readonly deps: DecisionDeps,
  ) {}

  get decision(): TurnDecision | null {
    return this.ctx.store.feature<DecisionView>(DECISIONS)?.decision ?? null;
  }

  private setDecision(decision: TurnDecision | null): void {
    this.ctx.store.setFeature(DECISIONS, { decision } satisfies DecisionView);
  }

  private append(...messages: ChatMessage[]): void {
    const store = this.ctx.store;
    store.set({ messages: [...store.getState().messages, ...messages] });
  }

  private request(message: string, attachments: unknown[], option?: string): EvaluateRequest {
    const s = this.ctx.store.getState();
    return {
      message,
      option,
      conversationId: s.conversationId ?? undefined,
      workspaceId: "all",
      mode: s.mode,
      attachments,
      sources: this.ctx.session.dataSources.map((d) => ({ name: d.name, structured: d.structured })),
      state: this.executionState ?? undefined,
      history: s.messages.slice(-HISTORY_LENGTH).map((m) => ({ role: m.role, content: m.content })),
    };
  }

  private async evaluate(request: EvaluateRequest): Promise<TurnEvaluation | undefined> {
    this.ctx.store.set({ evaluating: true });
    try {
      return await this.deps.api.evaluateTurn(request);
    } finally {
      this.ctx.store.set({ evaluating: false });
    }
  }

  /** A result's state is the conversation's from now on, in memory and in its draft. */
  private adopt(result: TurnEvaluation): void {
    this.latestState = this.executionState = result.state;
    this.deps.drafts.saveConversationDraft(this.ctx.store.getState().conversationId, result.state, result.decision ?? null);
  }

  private hold(files: File[], analyses: unknown[]): void {
    if (files.length > 0) this.held = new Map(files.map((f) => [f.name, f]));
    if (analyses.length > 0) this.heldAnalyses = analyses;
  }

  async gate(turn: { text: string; files: File[]; options: TurnOptions; mode: ChatMode }): Promise<GateResult> {
    const { text, files, options, mode } = turn;
    const needed =
      files.length > 0 || this.decision !== null || this.held.size > 0 || (mode === "agent" && hasActionWord(text));
    if (!needed) return { outcome: "unavailable" };
    const analyses = files.length > 0 ? await this.deps.analyse(files) : this.heldAnalyses;
    const result = await this.evaluate(this.request(text, analyses));
    if (!result) return { outcome: "unavailable" };
    this.adopt(result);

    if (result.decision) {
      const shown = options.userMessage || text || `Attached: ${files.map((f) => f.name).join(", ")}`;
      this.append({ role: "user", content: shown }, { role: "assistant", content: result.decision.question });
      this.setDecision(result.decision);
      this.hold(files, analyses);
      this.ctx.session.rememberFiles(files);
      this.ctx.store.set({ attachedFiles: [], composerText: "", lastQuestion: text, turnStartedAt: null });
      return { outcome: "decision" };
    }

    this.setDecision(null);
    this.hold(files, analyses);
    const request = result.execution_request;
    const required = request?.files_required ?? [];
    const found = required.map((name) => this.held.get(name) ?? files.find((f) => f.name === name)).filter((f) => f);
    return {
      outcome: "proceed",
      message: request?.message || undefined,
      files: found.length > 0 ? (found as File[]) : undefined,
    };
  }

  /** The answer to the pending decision: an option's id and label, or the user's own words as both. */
  async answerDecision(optionId: string, label: string): Promise<void> {
    const store = this.ctx.store;
    const s = store.getState();
    if (s.evaluating || s.sending) return;
    const held = [...this.held.values()];
    store.set({ turnStartedAt: this.ctx.env.now() });
    const result = await this.evaluate(this.request("", this.heldAnalyses, optionId));
    if (!result) {
      store.set({ turnStartedAt: null, notice: UNAVAILABLE_NOTICE });
      return;
    }
    this.adopt(result);
    if (result.decision) {
      this.append({ role: "user", content: label }, { role: "assistant", content: result.decision.question });
      this.setDecision(result.decision);
      store.set({ turnStartedAt: null });
      return;
    }
    this.setDecision(null);

    const request = result.execution_request;
    if (!request || result.state.approval_state === "denied") {
      this.append({ role: "user", content: label }, { role: "assistant", content: CANCELLED_ANSWER });
      this.releaseHeld();
      store.set({ attachedFiles: [], turnStartedAt: null });
      return;
    }
    const required = request.files_required ?? [];
    const files = required.length > 0 ? required.map((n) => this.held.get(n)).filter((f): f is File => Boolean(f)) : held;
    if (required.length > 0 && files.length < required.length) {
      store.set({ turnStartedAt: null, notice: `Please re-attach ${required.join(", ")} to continue.` });
      return;
    }
    const usage = result.state.selected_options?.usage;
    const contexts = request.contexts ?? [];
    const allowUpload =
      (usage !== undefined && usage !== null && usage !== "conversation") ||
      contexts.includes("organisational") ||
      contexts.includes("knowledge");
    await this.ctx.session.sendTurn(request.message || undefined, {
      filesOverride: files,
      skipGate: true,
      userMessage: label,
      allowUpload,
    });
  }

  /** Hidden on the screen only: the draft keeps it for when the conversation is shown again. */
  dismiss(): void {
    this.setDecision(null);
  }

  releaseHeld(): void {
    this.held = new Map();
    this.heldAnalyses = [];
  }

  restoreConversation(conversationId: string | null): void {
    const draft = this.deps.drafts.loadConversationDraft(conversationId);
    this.executionState = draft.state;
    this.setDecision(draft.decision);
    if (!conversationId) return;
    void this.deps.api.fetchExecutionState(conversationId).then((state) => {
      if (!state || this.ctx.store.getState().conversationId !== conversationId) return;
      this.executionState = state;
      const open = Array.isArray(state.unresolved_questions) && state.unresolved_questions.length > 0;
      this.setDecision(open ? draft.decision : null);
    });
  }

  adoptConversation(conversationId: string): void {
    this.deps.drafts.saveConversationDraft(conversationId, this.latestState, null);
    this.deps.drafts.clearConversationDraft(null);
  }

  resetForNewChat(conversationId: string | null): void {
    this.setDecision(null);
    this.executionState = this.latestState = null;
    this.releaseHeld();
    this.deps.drafts.clearConversationDraft(conversationId);
  }

  hooks(): TurnHooks {
    return {
      gate: (turn) => this.gate(turn),
      setExecutionStatus: (id, status) => this.deps.api.setExecutionStatus(id, status),
      adoptConversation: (id) => this.adoptConversation(id),
      restoreConversation: (id) => this.restoreConversation(id),
      releaseHeld: () => this.releaseHeld(),
      resetForNewChat: (id) => this.resetForNewChat(id),
    };
  }
}
