import type { IntegrationRecord } from "../import/types";

export const NOT_LOADED_MESSAGE =
  "The integrations could not be loaded, so no change was saved. Refresh to try again.";

export interface RegistryIo {
  /** Reads the stored registry; fails when it cannot be read. */
  read(): Promise<IntegrationRecord[]>;
  write(list: IntegrationRecord[]): Promise<void>;
}

/**
 * Changes to the registry, one at a time. Each change is applied to the list as stored just
 * before it (read again, so records written meanwhile by the chat or an import are kept) and
 * the whole result is written. Until one load has succeeded nothing is written: a registry that
 * could not be read must not be replaced by what happens to be on screen.
 */
export function createRegistryQueue(io: RegistryIo) {
  let loaded = false;
  let tail: Promise<unknown> = Promise.resolve();

  function run<T>(task: () => Promise<T>): Promise<T> {
    const next = tail.then(task, task);
    tail = next.catch(() => undefined);
    return next;
  }

  return {
    /** From now on nothing is written until the next successful load. */
    invalidate(): void {
      loaded = false;
    },
    /** Loads the registry (after any queued change); a failure leaves the queue refusing writes. */
    load(): Promise<IntegrationRecord[]> {
      return run(async () => {
        try {
          const list = await io.read();
          loaded = true;
          return list;
        } catch (error) {
          loaded = false;
          throw error;
        }
      });
    },
    /** Applies `change` to the freshest list and writes it; resolves to the written list. */
    update(change: (fresh: IntegrationRecord[]) => IntegrationRecord[]): Promise<IntegrationRecord[]> {
      return run(async () => {
        if (!loaded) throw new Error(NOT_LOADED_MESSAGE);
        const next = change(await io.read());
        await io.write(next);
        return next;
      });
    },
  };
}

export type RegistryQueue = ReturnType<typeof createRegistryQueue>;
