import { CACHE_KEYS } from "./cache";
import { offlineUserId } from "./offlineUser";
import { createReadThrough, defaultReadThroughDeps } from "./readThrough";
import { offlineRuntime } from "./runtime";
import { withOfflineMessages } from "./messages";
import type { ChatMessage } from "../chat/records/types";

export { CACHE_KEYS };

let bound: ReturnType<typeof createReadThrough> | null = null;

/** A screen's read through the signed-in user's saved copy (see createReadThrough). */
export function readThrough<T>(key: string, load: () => Promise<T>): Promise<T> {
  bound ??= createReadThrough(defaultReadThroughDeps(offlineRuntime()));
  return bound(key, load);
}

/** The chat's message loading, kept for offline reading and followed by the waiting messages. */
export function offlineConversationMessages(load: (conversationId: string) => Promise<ChatMessage[]>) {
  return (conversationId: string) =>
    withOfflineMessages(load, readThrough, offlineRuntime().queue, offlineUserId)(conversationId);
}
