import type { ChatSourceRef, ChatUsage } from "../stream/types";

/** A stored conversation, whatever shape the service returned it in. */
export interface ConversationRecord {
  id: string;
  name: string;
  created_at: number;
  updated_at: number;
  source?: string;
}

/** One entry of the chat screen's message list. */
export interface ChatMessage {
  role: "user" | "assistant";
  content: string;
  sources?: ChatSourceRef[];
  richResponse?: unknown;
  interaction?: unknown;
  usage?: ChatUsage | null;
  elapsedMs?: number | null;
  error?: boolean;
  /** The user stopped the answer; the content is what had arrived. */
  stopped?: boolean;
  /** Written while the service could not be reached; waits in the offline queue to be sent. */
  queued?: boolean;
  /** The client's id of the turn this user message started (offline queue). */
  clientId?: string;
  /** An imported table or document announced by this message (attachment import). */
  datasetCard?: unknown;
}

export interface LlmUserSettings {
  userId: string;
  datasetId?: string;
  apiKey?: string;
  name?: string;
  maxDocuments?: number;
}
