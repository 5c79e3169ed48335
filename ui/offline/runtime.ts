import { API_URL } from "../services/api";
import { conversationsPath } from "../services/contract";
import { onServiceReach, serviceFetch } from "../services/transport";
import { OfflineCache } from "./cache";
import { ConnectivityMonitor } from "./connectivity";
import { OfflineQueue } from "./queue";

/**
 * The app's one monitor, cache and queue. Without IndexedDB (a web view that refuses it) there
 * is no cache and no queue, and the app behaves as it would without offline support.
 */
export interface OfflineRuntime {
  monitor: ConnectivityMonitor;
  cache: OfflineCache | null;
  queue: OfflineQueue | null;
}

function indexedDbOf(): IDBFactory | null {
  try {
    return typeof indexedDB === "undefined" ? null : indexedDB;
  } catch {
    return null;
  }
}

/** Any answer at all, even a refusal, means the service is there. */
async function probe(): Promise<boolean> {
  try {
    await serviceFetch(`${API_URL}${conversationsPath("chat")}`, { method: "GET", credentials: "include" });
    return true;
  } catch {
    return false;
  }
}

let runtime: OfflineRuntime | null = null;

export function offlineRuntime(): OfflineRuntime {
  if (!runtime) {
    const factory = indexedDbOf();
    const monitor = new ConnectivityMonitor({
      probe,
      setTimer: (callback, ms) => setTimeout(callback, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    });
    onServiceReach((reached) => monitor.report(reached));
    if (typeof window !== "undefined") window.addEventListener("online", () => void monitor.check());
    runtime = { monitor, cache: factory ? new OfflineCache(factory) : null, queue: factory ? new OfflineQueue(factory) : null };
  }
  return runtime;
}
