import type { ChatMode } from "../stream/types";
import { ChatStore, type ChatEnv, type ChatServices, type ChatState } from "./chatState";
import { ComposerState } from "./composerState";
import { ConversationLoader } from "./conversationLoader";
import { combineHooks, type ChatExtension, type ExtensionInstance, type TurnHooks, type TurnOptions } from "./extensions";
import { TurnPipeline, type SessionShared } from "./turnPipeline";

export { MAX_FINDINGS } from "./turnPipeline";
export { VERIFIED_KEY } from "./chatState";
export type { ChatEnv, ChatServices, ChatState, DataSourceRef, ToolProgressEntry } from "./chatState";
export type { GateResult, TurnHooks, TurnOptions } from "./extensions";

/**
 * The chat screen's state and operations. Kept outside React so one turn, its callbacks and the
 * at-most-once-per-frame display refresh are plain code the tests can drive step by step. The
 * work is split between the composer, the turn pipeline and the conversation loader; features
 * plug in as extensions.
 */
export class ChatSession {
  readonly store: ChatStore;
  readonly extensions: readonly ExtensionInstance[];
  private readonly composer: ComposerState;
  private readonly pipeline: TurnPipeline;
  private readonly loader: ConversationLoader;

  private readonly hooks: TurnHooks;
  private readonly shared: SessionShared;

  constructor(
    services: ChatServices,
    private readonly env: ChatEnv,
    extensions: readonly ChatExtension[] = [],
  ) {
    this.store = new ChatStore(services, env);
    const shared: SessionShared = (this.shared = { attached: false, selfNavigatedId: null, modeChosenByUser: false });
    this.extensions = extensions.map((e) => e.create({ store: this.store, services, env, session: this }));
    const hooks = (this.hooks = combineHooks(this.extensions));
    this.composer = new ComposerState(this.store, services, env, shared);
    this.pipeline = new TurnPipeline(this.store, services, env, hooks, shared);
    this.loader = new ConversationLoader(this.store, services, hooks, shared, this.pipeline);
  }

  getState = (): ChatState => this.store.getState();
  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  get dataSources() {
    return this.loader.dataSources;
  }

  // Opening and showing
  attach = (): (() => void) => this.loader.attach();
  showConversation(id: string | null): void {
    this.loader.showConversation(id);
  }
  handleAddress(search: string): string | null {
    return this.loader.handleAddress(search);
  }

  // Composer
  setComposerText(text: string): void {
    this.composer.setComposerText(text);
  }
  setDragging(dragging: boolean): void {
    this.composer.setDragging(dragging);
  }
  dismissNotice(): void {
    this.composer.dismissNotice();
  }
  markVerified(token: string | null): void {
    this.composer.markVerified(token);
  }
  addAttachments(files: File[]): void {
    this.composer.addAttachments(files);
  }
  removeAttachment(index: number): void {
    this.composer.removeAttachment(index);
  }
  changeChatMode(mode: ChatMode): void {
    this.composer.changeChatMode(mode);
  }

  /** Files a feature took from a turn (a decision, the import card): Regenerate and the card reuse them. */
  rememberFiles(files: File[]): void {
    this.pipeline.lastFiles = files;
  }

  // The turn
  get canSend(): boolean {
    return this.pipeline.canSend;
  }
  sendTurn(text?: string, options: TurnOptions = {}): Promise<void> {
    return this.pipeline.sendTurn(text, options);
  }
  stop(): void {
    this.pipeline.stop();
  }
  regenerate(): void {
    if (this.store.getState().lastQuestion) void this.sendTurn(undefined, { regenerate: true });
  }
  /** The answer to an interaction panel button: its option text, past the gate. */
  answerInteraction(option: string): void {
    void this.sendTurn(option, { skipGate: true });
  }

  /**
   * A message sent later (from the offline queue) has created the new conversation shown here:
   * it is shown under its id from now on, without loading again what is already shown.
   */
  adoptSentConversation(id: string): void {
    if (this.store.getState().conversationId) return;
    this.hooks.adoptConversation?.(id);
    if (!this.shared.attached) {
      this.store.set({ conversationId: id });
      return;
    }
    this.shared.selfNavigatedId = id;
    this.env.navigate(`/c/${encodeURIComponent(id)}`, { replace: true });
  }

  startNewChat(): void {
    const current = this.store.getState().conversationId;
    this.pipeline.reset();
    this.hooks.resetForNewChat?.(current);
    this.store.set({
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
