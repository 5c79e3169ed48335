import type { ChatSourceRef, ChatUsage } from "../stream/types";
import { toUnixSeconds } from "./time";
import type { ChatMessage, ConversationRecord } from "./types";

type Json = Record<string, unknown>;

function asText(value: unknown): string {
  return value == null ? "" : typeof value === "string" ? value : String(value);
}

function firstText(record: Json, keys: string[]): string {
  for (const key of keys) {
    const value = asText(record[key]);
    if (value) return value;
  }
  return "";
}

/** The first member present (neither missing nor null) decides, even when it is empty. */
function firstTime(record: Json, keys: string[]): number {
  for (const key of keys) {
    if (record[key] != null) return toUnixSeconds(record[key]);
  }
  return 0;
}

export function normaliseConversation(input: unknown): ConversationRecord {
  const record = (input && typeof input === "object" ? input : {}) as Json;
  const normalised: ConversationRecord = {
    id: firstText(record, ["id", "$id", "conversation_id"]),
    name: firstText(record, ["name", "title"]) || "Untitled conversation",
    created_at: firstTime(record, ["created_at", "createdAt", "$createdAt"]),
    updated_at: firstTime(record, ["updated_at", "updatedAt", "$updatedAt"]),
  };
  const source = asText(record.source);
  if (source) normalised.source = source;
  return normalised;
}

/** Stored fields may be objects or the same objects as JSON text; unreadable text is null. */
function parsedObject(value: unknown): Json | null {
  if (value == null) return null;
  if (typeof value === "string") {
    try {
      const parsed: unknown = JSON.parse(value);
      return parsed && typeof parsed === "object" ? (parsed as Json) : null;
    } catch {
      return null;
    }
  }
  return typeof value === "object" ? (value as Json) : null;
}

function sourceRef(entry: unknown): ChatSourceRef {
  if (entry && typeof entry === "object") {
    const e = entry as Json;
    return { name: asText(e.name), url: e.url == null ? undefined : asText(e.url) };
  }
  return { name: asText(entry) };
}

/** One stored exchange to its user message and assistant message (either may be missing). */
export function exchangeToMessages(input: unknown): ChatMessage[] {
  const exchange = (input && typeof input === "object" ? input : {}) as Json;
  const out: ChatMessage[] = [];
  const query = asText(exchange.query);
  if (query) out.push({ role: "user", content: query });
  const answer = asText(exchange.answer);
  if (answer) {
    const usage = parsedObject(exchange.usage) as ChatUsage | null;
    const richResponse = parsedObject(exchange.richResponse);
    const elapsed = usage?.elapsedMs;
    out.push({
      role: "assistant",
      content: answer,
      sources: (Array.isArray(exchange.sources) ? exchange.sources : []).map(sourceRef),
      usage,
      richResponse,
      interaction: richResponse?.interaction ?? null,
      elapsedMs: typeof elapsed === "number" ? elapsed : null,
    });
  }
  return out;
}
