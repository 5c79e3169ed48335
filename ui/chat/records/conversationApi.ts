import {
  conversationNamePath,
  conversationPath,
  conversationStorePath,
  conversationsPath,
  messagesPath,
} from "../../services/contract";
import { normaliseConversation, exchangeToMessages } from "./normalise";
import type { ChatMessage, ConversationRecord, LlmUserSettings } from "./types";

/** What the conversation calls need from the service layer; injected so tests can drive them. */
export interface ConversationDeps {
  apiUrl: string;
  databaseId: string;
  fetch(url: string, init: RequestInit): Promise<Response>;
  getAuthHeader(): Promise<Record<string, string>>;
  currentUserId(): Promise<string>;
  /** The signed-in Appwrite account's id; fails when nobody is signed in. */
  accountId(): Promise<string>;
  /** Documents of "llm_user_settings" for the user (equal userId, limit 1). */
  listLlmUserSettings(userId: string): Promise<Record<string, unknown>[]>;
}

type Json = Record<string, unknown>;

const MERGE_THRESHOLD = 50;
const STORE_LIMIT = 500;

async function bodyOf(response: Response): Promise<Json> {
  try {
    const parsed: unknown = await response.json();
    return parsed && typeof parsed === "object" ? (parsed as Json) : {};
  } catch {
    return {};
  }
}

function listOf(body: Json, ...keys: string[]): unknown[] {
  for (const key of keys) if (Array.isArray(body[key])) return body[key] as unknown[];
  return [];
}

function nonEmpty(value: unknown): unknown {
  return value == null || value === "" ? undefined : value;
}

/** Query strings of the conversation store, in Appwrite's JSON query form. */
export function storeQueries(userId: string, source?: string): string {
  const queries: Json[] = [{ method: "equal", attribute: "userId", values: [userId] }];
  if (source && source !== "all" && source !== "*") {
    const pieces = source.split(",").map((p) => p.trim()).filter(Boolean);
    if (pieces.length > 0) queries.push({ method: "equal", attribute: "source", values: pieces });
  }
  queries.push({ method: "orderDesc", attribute: "updatedAt" });
  queries.push({ method: "limit", values: [STORE_LIMIT] });
  const params = new URLSearchParams();
  for (const q of queries) params.append("queries[]", JSON.stringify(q));
  return params.toString();
}

/** Each id keeps the position of its first appearance and the content of its last. */
export function mergeConversations(service: ConversationRecord[], stored: ConversationRecord[]): ConversationRecord[] {
  const merged = new Map<string, ConversationRecord>();
  for (const record of [...service, ...stored]) {
    if (!record.id) continue;
    merged.set(record.id, record);
  }
  return [...merged.values()];
}

export function createConversationApi(deps: ConversationDeps) {
  async function call(path: string, init: RequestInit = {}): Promise<Response> {
    const auth = await deps.getAuthHeader();
    return deps.fetch(`${deps.apiUrl}${path}`, {
      ...init,
      headers: { "Content-Type": "application/json", ...auth },
      credentials: "include",
    });
  }

  const ok = (r: Response) => r.status >= 200 && r.status <= 299;

  async function listStoredConversations(source?: string): Promise<ConversationRecord[]> {
    try {
      const userId = await deps.currentUserId();
      if (!userId) return [];
      const response = await call(
        `${conversationStorePath(deps.databaseId)}?${storeQueries(userId, source)}`,
      );
      if (!ok(response)) return [];
      const body: unknown = await response.json();
      const documents = body && typeof body === "object" ? (body as Json).documents : undefined;
      return (Array.isArray(documents) ? documents : []).map(normaliseConversation);
    } catch {
      return [];
    }
  }

  async function listConversations(source: string): Promise<ConversationRecord[]> {
    const response = await call(conversationsPath(source));
    if (!ok(response)) throw new Error(`Failed to load conversations (${response.status})`);
    const list = listOf(await bodyOf(response), "data", "conversations").map(normaliseConversation);
    if (list.length < MERGE_THRESHOLD) return list;
    const stored = await listStoredConversations(source);
    return stored.length === 0 ? list : mergeConversations(list, stored);
  }

  async function loadConversationMessages(conversationId: string): Promise<ChatMessage[]> {
    const response = await call(messagesPath(conversationId));
    if (!ok(response)) throw new Error(`Failed to load messages (${response.status})`);
    return listOf(await bodyOf(response), "data", "messages").flatMap(exchangeToMessages);
  }

  async function deleteConversation(conversationId: string): Promise<void> {
    const response = await call(conversationPath(conversationId), { method: "DELETE" });
    if (!ok(response)) throw new Error(`Failed to delete conversation (${response.status})`);
  }

  async function renameConversation(conversationId: string, name: string): Promise<void> {
    const response = await call(conversationNamePath(conversationId), {
      method: "POST",
      body: JSON.stringify({ name }),
    });
    if (!ok(response)) throw new Error(`Failed to rename conversation (${response.status})`);
  }

  async function getLlmUserSettings(): Promise<LlmUserSettings | undefined> {
    try {
      const userId = await deps.accountId();
      const [doc] = await deps.listLlmUserSettings(userId);
      if (!doc) return { userId };
      return {
        userId,
        datasetId: (nonEmpty(doc.datasetId) ?? doc.dataset_id) as string | undefined,
        apiKey: (nonEmpty(doc.apiKey) ?? nonEmpty(doc.api_key) ?? doc.difyApiKey) as string | undefined,
        name: doc.name as string | undefined,
        maxDocuments: (nonEmpty(doc.maxDocuments) ?? doc.max_documents) as number | undefined,
      };
    } catch {
      return undefined;
    }
  }

  return {
    listStoredConversations,
    listConversations,
    loadConversationMessages,
    deleteConversation,
    renameConversation,
    getLlmUserSettings,
  };
}

export type ConversationApi = ReturnType<typeof createConversationApi>;
