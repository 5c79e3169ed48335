import type { ChatMode } from "../chat/stream/types";
import { QUEUE_STORE, inTransaction, requestResult } from "./idb";

/** A message written while the service could not be reached, waiting to be sent. */
export interface QueuedMessage {
  /** The client's id of the turn; the service stores one turn per id and user. */
  clientId: string;
  userId: string;
  /** The conversation it belongs to; absent while that is a new one the service has not named yet. */
  conversationId?: string;
  /** The new conversation it was written in: every message of it follows the first one there. */
  draftId?: string;
  text: string;
  mode: ChatMode;
  createdAt: number;
  /** A window is sending it until this time (milliseconds); others leave it alone till then. */
  claimedUntil?: number;
  claimedBy?: string;
}

/** How long one window may hold a message it is sending before another may try it again. */
export const CLAIM_MS = 120_000;

const byCreation = (a: QueuedMessage, b: QueuedMessage) => a.createdAt - b.createdAt || a.clientId.localeCompare(b.clientId);

/**
 * The messages waiting to be sent, in IndexedDB so they outlive a reload and every window of the
 * app sees the same queue. Claiming and removing run in one transaction each, and IndexedDB runs
 * overlapping read-write transactions one after the other, so two windows never both claim a
 * message.
 */
export class OfflineQueue {
  constructor(private readonly factory: IDBFactory) {}

  async add(message: QueuedMessage): Promise<void> {
    await inTransaction(this.factory, [QUEUE_STORE], "readwrite", (tx) => requestResult(tx.objectStore(QUEUE_STORE).add(message)));
  }

  /** The user's waiting messages, oldest first. */
  async list(userId: string): Promise<QueuedMessage[]> {
    if (!userId) return [];
    const all = await inTransaction(this.factory, [QUEUE_STORE], "readonly", (tx) =>
      requestResult<QueuedMessage[]>(tx.objectStore(QUEUE_STORE).index("userId").getAll(userId)),
    );
    return all.filter((m) => m.userId === userId).sort(byCreation);
  }

  /**
   * Takes the message for sending by `owner`: it must still be waiting and not held by another
   * window. Returns the message as stored now (a message before it may have named its
   * conversation since), or null.
   */
  async claim(clientId: string, owner: string, now = Date.now()): Promise<QueuedMessage | null> {
    return inTransaction(this.factory, [QUEUE_STORE], "readwrite", async (tx) => {
      const store = tx.objectStore(QUEUE_STORE);
      const current = await requestResult<QueuedMessage | undefined>(store.get(clientId));
      if (!current) return null;
      if (current.claimedBy && current.claimedBy !== owner && (current.claimedUntil ?? 0) > now) return null;
      const claimed = { ...current, claimedBy: owner, claimedUntil: now + CLAIM_MS };
      await requestResult(store.put(claimed));
      return claimed;
    });
  }

  /** A send that did not reach the service: the message waits again. */
  async release(clientId: string, owner: string): Promise<void> {
    await inTransaction(this.factory, [QUEUE_STORE], "readwrite", async (tx) => {
      const store = tx.objectStore(QUEUE_STORE);
      const current = await requestResult<QueuedMessage | undefined>(store.get(clientId));
      if (!current || current.claimedBy !== owner) return;
      const { claimedBy: _by, claimedUntil: _until, ...waiting } = current;
      await requestResult(store.put(waiting));
    });
  }

  /**
   * The service has stored the message's turn: it leaves the queue, and the messages written
   * after it in the same new conversation now name that conversation. One transaction, so no
   * window can see the message gone while its followers still wait for a conversation.
   */
  async sent(message: QueuedMessage, conversationId: string): Promise<void> {
    await inTransaction(this.factory, [QUEUE_STORE], "readwrite", async (tx) => {
      const store = tx.objectStore(QUEUE_STORE);
      await requestResult(store.delete(message.clientId));
      if (!message.draftId || !conversationId) return;
      const all = await requestResult<QueuedMessage[]>(store.index("userId").getAll(message.userId));
      for (const other of all) {
        if (other.draftId === message.draftId && !other.conversationId) {
          await requestResult(store.put({ ...other, conversationId }));
        }
      }
    });
  }

  async clearUser(userId: string): Promise<void> {
    await inTransaction(this.factory, [QUEUE_STORE], "readwrite", async (tx) => {
      const store = tx.objectStore(QUEUE_STORE);
      const keys = await requestResult(store.index("userId").getAllKeys(userId));
      for (const key of keys) await requestResult(store.delete(key));
    });
  }
}
