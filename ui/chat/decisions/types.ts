/** Owned by the decision service; the client passes it back unchanged and reads three members. */
export type ExecutionState = Record<string, unknown> & {
  unresolved_questions?: unknown;
  approval_state?: unknown;
  selected_options?: { usage?: unknown } & Record<string, unknown>;
};

export interface DecisionOption {
  id: string;
  label: string;
  description?: string;
}

export interface TurnDecision {
  question: string;
  detail?: string;
  options: DecisionOption[];
  allowFreeText: boolean;
}

export interface ExecutionRequest {
  message?: string;
  files_required?: string[];
  contexts?: string[];
}

export interface TurnEvaluation {
  state: ExecutionState;
  decision?: TurnDecision | null;
  execution_request?: ExecutionRequest | null;
}

export interface ConversationDraft {
  state: ExecutionState | null;
  decision: TurnDecision | null;
  savedAt?: number;
}

/** The body of an evaluation, members in the order the service documents them. */
export interface EvaluateRequest {
  message: string;
  option?: string;
  conversationId?: string;
  workspaceId: string;
  mode: "agent" | "chat";
  attachments: unknown[];
  sources: { name: string; structured: boolean }[];
  state?: ExecutionState;
  history: { role: string; content: string }[];
}

export const CANCEL_OPTION = "confirm:cancel";
