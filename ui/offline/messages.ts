import type { ChatMessage } from "../chat/records/types";
import { CACHE_KEYS } from "./cache";
import type { OfflineQueue, QueuedMessage } from "./queue";

type ReadThrough = <T>(key: string, load: () => Promise<T>) => Promise<T>;

/** A queued message as the conversation shows it: the user's text, marked as waiting. */
export function queuedChatMessage(message: Pick<QueuedMessage, "text" | "clientId">): ChatMessage {
  return { role: "user", content: message.text, queued: true, clientId: message.clientId };
}

/**
 * Loading a conversation's messages, kept for offline reading, followed by the user's messages
 * still waiting to be sent in it.
 */
export function withOfflineMessages(
  load: (conversationId: string) => Promise<ChatMessage[]>,
  readThrough: ReadThrough,
  queue: OfflineQueue | null,
  userId: () => string,
) {
  return async function loadConversationMessages(conversationId: string): Promise<ChatMessage[]> {
    const messages = await readThrough(CACHE_KEYS.conversation(conversationId), () => load(conversationId));
    if (!queue) return messages;
    const waiting = await queue.list(userId()).catch(() => [] as QueuedMessage[]);
    return [...messages, ...waiting.filter((m) => m.conversationId === conversationId).map(queuedChatMessage)];
  };
}
