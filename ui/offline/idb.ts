/**
 * The web view's IndexedDB, opened once per factory. Two stores: `cache` (saved copies of what
 * the screens showed, keyed by user and name) and `queue` (messages written while the service
 * could not be reached, keyed by their client id).
 */
export const OFFLINE_DB_NAME = "velmora-offline";
const VERSION = 1;

export const CACHE_STORE = "cache";
export const QUEUE_STORE = "queue";

const opened = new WeakMap<IDBFactory, Promise<IDBDatabase>>();

function upgrade(db: IDBDatabase): void {
  if (!db.objectStoreNames.contains(CACHE_STORE)) {
    const cache = db.createObjectStore(CACHE_STORE, { keyPath: ["userId", "key"] });
    cache.createIndex("userId", "userId");
  }
  if (!db.objectStoreNames.contains(QUEUE_STORE)) {
    const queue = db.createObjectStore(QUEUE_STORE, { keyPath: "clientId" });
    queue.createIndex("userId", "userId");
  }
}

export function openOfflineDb(factory: IDBFactory): Promise<IDBDatabase> {
  let db = opened.get(factory);
  if (!db) {
    db = new Promise<IDBDatabase>((resolve, reject) => {
      const request = factory.open(OFFLINE_DB_NAME, VERSION);
      request.onupgradeneeded = () => upgrade(request.result);
      request.onsuccess = () => {
        const handle = request.result;
        // Another window upgrading later must not wait on this one.
        handle.onversionchange = () => {
          handle.close();
          opened.delete(factory);
        };
        resolve(handle);
      };
      request.onerror = () => reject(request.error ?? new Error("IndexedDB could not be opened"));
      request.onblocked = () => reject(new Error("IndexedDB is blocked by another window"));
    });
    opened.set(factory, db);
    // A failed open is tried again next time rather than remembered.
    db.catch(() => opened.delete(factory));
  }
  return db;
}

/** Forgets the opened database of a factory (tests start each case on a fresh one). */
export function forgetOfflineDb(factory: IDBFactory): void {
  const db = opened.get(factory);
  opened.delete(factory);
  void db?.then((handle) => handle.close(), () => undefined);
}

export function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error("IndexedDB request failed"));
  });
}

/**
 * Runs `work` in one transaction and resolves with its result once the transaction has
 * committed, so what it wrote is durable (and seen by every window) when the caller goes on.
 */
export async function inTransaction<T>(
  factory: IDBFactory,
  stores: string[],
  mode: IDBTransactionMode,
  work: (tx: IDBTransaction) => Promise<T> | T,
): Promise<T> {
  const db = await openOfflineDb(factory);
  const tx = db.transaction(stores, mode);
  const done = new Promise<void>((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onabort = () => reject(tx.error ?? new Error("IndexedDB transaction aborted"));
    tx.onerror = () => reject(tx.error ?? new Error("IndexedDB transaction failed"));
  });
  let result: T;
  try {
    result = await work(tx);
  } catch (error) {
    try {
      tx.abort();
    } catch {
      // Already finished.
    }
    await done.catch(() => undefined);
    throw error;
  }
  await done;
  return result;
}
