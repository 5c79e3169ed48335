import { CACHE_STORE, inTransaction, requestResult } from "./idb";

/** One saved copy: what a screen last showed, for one user. */
interface CacheEntry {
  userId: string;
  key: string;
  value: unknown;
  savedAt: number;
}

/** Names of the saved copies. */
export const CACHE_KEYS = {
  history: "history",
  reports: "reports",
  feed: "feed",
  conversation: (id: string) => `conversation:${id}`,
} as const;

/**
 * Saved copies of History, Reports, the AI Feed and opened conversations, kept per user: every
 * read and write names the user, and a user only ever reads their own entries.
 */
export class OfflineCache {
  constructor(private readonly factory: IDBFactory) {}

  async read<T>(userId: string, key: string): Promise<{ value: T; savedAt: number } | undefined> {
    if (!userId) return undefined;
    const entry = await inTransaction(this.factory, [CACHE_STORE], "readonly", (tx) =>
      requestResult<CacheEntry | undefined>(tx.objectStore(CACHE_STORE).get([userId, key])),
    );
    return entry && entry.userId === userId ? { value: entry.value as T, savedAt: entry.savedAt } : undefined;
  }

  async write(userId: string, key: string, value: unknown, savedAt = Date.now()): Promise<void> {
    if (!userId) return;
    const entry: CacheEntry = { userId, key, value, savedAt };
    await inTransaction(this.factory, [CACHE_STORE], "readwrite", (tx) => requestResult(tx.objectStore(CACHE_STORE).put(entry)));
  }

  async remove(userId: string, key: string): Promise<void> {
    await inTransaction(this.factory, [CACHE_STORE], "readwrite", (tx) =>
      requestResult(tx.objectStore(CACHE_STORE).delete([userId, key])),
    );
  }

  /** Every saved copy of the user goes (sign-out). */
  async clearUser(userId: string): Promise<void> {
    await inTransaction(this.factory, [CACHE_STORE], "readwrite", async (tx) => {
      const index = tx.objectStore(CACHE_STORE).index("userId");
      const keys = await requestResult(index.getAllKeys(userId));
      await Promise.all(keys.map((key) => requestResult(tx.objectStore(CACHE_STORE).delete(key))));
    });
  }
}
