import type { LlmUserSettings } from "../chat/records/types";
import { copyText } from "../components/export/clipboard";

export const KNOWLEDGE_KEYS_PATH = "/keys/knowledge";
export const KNOWLEDGE_KEY_COPY_PATH = "/keys/knowledge/copy";

/**
 * The knowledge keys with the key already masked by the service, which makes the key on first use.
 * When the service cannot answer, the plain settings document is the fallback (never a failure).
 */
export async function loadKnowledgeKeys(
  apiGet: <T>(path: string) => Promise<T>,
  fallback: () => Promise<LlmUserSettings | undefined>,
): Promise<LlmUserSettings | undefined> {
  try {
    const keys = await apiGet<LlmUserSettings>(KNOWLEDGE_KEYS_PATH);
    if (keys && typeof keys.userId === "string") return keys;
  } catch {
    // fall through to the document
  }
  return fallback();
}

/**
 * The whole key is fetched only for this explicit copy and goes straight to the clipboard;
 * it is kept in no state and shown nowhere.
 */
export async function copyKnowledgeKey(
  apiPost: <T>(path: string, body?: unknown) => Promise<T>,
  write: (text: string) => Promise<boolean> = copyText,
): Promise<boolean> {
  const answer = await apiPost<{ apiKey?: unknown }>(KNOWLEDGE_KEY_COPY_PATH, {});
  if (!answer || typeof answer.apiKey !== "string" || !answer.apiKey) return false;
  return write(answer.apiKey);
}
