import type { OfflineCache } from "./cache";
import type { ConnectivityMonitor } from "./connectivity";
import { offlineGeneration, offlineUserId } from "./offlineUser";

export const NOT_SAVED_OFFLINE = "Velmora cannot be reached, and this has not been saved on this computer yet.";

export interface ReadThroughDeps {
  cache: OfflineCache | null;
  monitor: Pick<ConnectivityMonitor, "offline" | "check">;
  userId(): string;
  generation(): number;
}

/**
 * A screen's read that keeps a copy: a good answer is saved for the signed-in user; a failure
 * while the service cannot be reached answers with that user's saved copy. Any other failure
 * (the service answered with an error) is the screen's to show, as before.
 */
export function createReadThrough(deps: ReadThroughDeps) {
  return async function readThrough<T>(key: string, load: () => Promise<T>): Promise<T> {
    const userId = deps.userId();
    const generation = deps.generation();
    let value: T;
    try {
      value = await load();
    } catch (failure) {
      if (!deps.cache || !userId) throw failure;
      // Answered from a copy only when the service itself is away, not when it said no.
      const away = deps.monitor.offline || !(await deps.monitor.check());
      if (!away) throw failure;
      const saved = await deps.cache.read<T>(userId, key).catch(() => undefined);
      if (!saved || deps.userId() !== userId) throw new Error(NOT_SAVED_OFFLINE);
      return saved.value;
    }
    // Saved only for the user who asked, and only while that user is still the one signed in.
    if (deps.cache && userId && deps.generation() === generation && deps.userId() === userId) {
      void deps.cache.write(userId, key, value).catch(() => undefined);
    }
    return value;
  };
}

export function defaultReadThroughDeps(runtime: { cache: OfflineCache | null; monitor: ConnectivityMonitor }): ReadThroughDeps {
  return { cache: runtime.cache, monitor: runtime.monitor, userId: offlineUserId, generation: offlineGeneration };
}
