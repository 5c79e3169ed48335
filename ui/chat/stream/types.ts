/** One turn of a conversation as the chat screen hands it to the stream client. */
export interface ChatRequest {
  message: string;
  context?: string;
  /** Only `true` marks the attached files as for this turn only. */
  temporary?: boolean;
  conversationId?: string;
  workspaceId?: string;
  source?: string;
  userId?: string;
  organisationId?: string;
  files?: File[];
  mode?: ChatMode;
  /** The last question asked again: its answer replaces the stored exchange. */
  regenerate?: boolean;
  /** The client's own id for the turn: the service stores one turn per id, however often it is sent. */
  clientMessageId?: string;
  signal?: AbortSignal;
}

export type ChatMode = "chat" | "agent";

/** One uploaded file in the request body. */
export interface ChatAttachment {
  name: string;
  mimeType: string;
  base64: string;
}

export interface AgentPlan {
  tools: string[];
  maxIterations?: number;
}

export interface ToolProgress {
  tool: string;
  status: string;
  ok: boolean;
  elapsedMs: number;
  error: string;
}

export interface AgentFinding {
  title: string;
  severity: string;
  status: string;
  tool: string;
}

export interface ChatSourceRef {
  name: string;
  url?: string;
  [key: string]: unknown;
}

export interface ChatUsage {
  totalTokens?: number;
  elapsedMs?: number;
  [key: string]: unknown;
}

/** What `onComplete` receives; which fields are set depends on the reply form. */
export interface ChatCompletion {
  conversationId: string;
  sources?: unknown;
  toolResults?: unknown;
  usage?: ChatUsage | null;
  elapsedMs?: number | null;
  agents?: unknown[];
  richResponse?: unknown;
  interaction?: unknown;
}

export interface ChatCallbacks {
  onToken?(piece: string): void;
  onThinking?(): void;
  onToolStart?(tool: string): void;
  onToolComplete?(tool: string, success: boolean): void;
  onEvent?(type: string, payload: Record<string, unknown>): void;
  onPlan?(plan: AgentPlan): void;
  onProgress?(progress: ToolProgress): void;
  onFinding?(finding: AgentFinding): void;
  onComplete?(completion: ChatCompletion): void;
  onError?(message: string, code?: string): void;
}
