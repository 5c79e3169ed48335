import type { ChatMessage } from "../records/types";
import type { AgentFinding, AgentPlan, ChatCallbacks, ChatMode, ChatRequest } from "../stream/types";
import type { PendingInteraction } from "./interaction";
import { DEFAULT_SUGGESTIONS } from "./suggestions";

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
  /** Each extension's own display state, by extension name. */
  features: Record<string, unknown>;
}

export interface DataSourceRef {
  name: string;
  structured: boolean;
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

function initialVerified(services: ChatServices, env: ChatEnv): boolean {
  if (!services.verificationApplies) return true;
  try {
    return env.sessionStorage?.getItem(VERIFIED_KEY) === "1";
  } catch {
    return false;
  }
}

type Listener = () => void;

/** The one store of the chat screen: every module reads and patches it, the screen subscribes. */
export class ChatStore {
  private state: ChatState;
  private listeners = new Set<Listener>();

  constructor(services: ChatServices, env: ChatEnv) {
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
      features: {},
    };
  }

  getState = (): ChatState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  set(patch: Partial<ChatState>): void {
    const next = { ...this.state, ...patch };
    // A reopened conversation offers Regenerate: the last question follows the messages.
    if (patch.messages && !next.lastQuestion) {
      const lastUser = [...next.messages].reverse().find((m) => m.role === "user");
      if (lastUser) next.lastQuestion = lastUser.content;
    }
    this.state = next;
    for (const listener of this.listeners) listener();
  }

  feature<T>(name: string): T | undefined {
    return this.state.features[name] as T | undefined;
  }

  setFeature(name: string, value: unknown): void {
    this.set({ features: { ...this.state.features, [name]: value } });
  }
}
