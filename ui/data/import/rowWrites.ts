import { ROW_ATTEMPTS, storeRowWithRetry } from "./storedRows";
import type { IntegrationDataRow } from "./types";

/** Row documents in flight at once: as many as a browser opens connections to one host. */
export const CONCURRENT_WRITES = 6;

/**
 * Stores documents 0 to count - 1 with `storeRowWithRetry`, up to `concurrency` at a time,
 * started in index order, each made by `make` just before its write starts. While any write waits
 * out a rate limit no further write starts, so the limit is met by waiting rather than by a burst
 * of refusals. The first failure stops further writes; once those in flight have settled, this
 * fails with the error of the lowest failed index: every document before it is stored, it is
 * not, and of those after it only ones that had already started may be.
 */
export async function storeRowsInOrder(
  count: number,
  make: (index: number) => IntegrationDataRow,
  concurrency = CONCURRENT_WRITES,
): Promise<void> {
  let next = 0;
  let failure: { index: number; error: unknown } | null = null;
  const fail = (index: number, error: unknown) => {
    if (failure === null || index < failure.index) failure = { index, error };
  };
  const failed = () => failure !== null;
  let waiting = 0;
  let open = () => {};
  let gate = Promise.resolve();
  const hold = () => {
    if (waiting++ === 0) gate = new Promise<void>((resolve) => (open = resolve));
  };
  const release = () => {
    if (--waiting === 0) open();
  };

  const writer = async () => {
    for (;;) {
      while (waiting > 0 && !failed()) await gate;
      if (failed() || next >= count) return;
      const index = next++;
      let limited = false;
      try {
        await storeRowWithRetry(make(index), ROW_ATTEMPTS, () => {
          if (!limited) hold();
          limited = true;
        });
      } catch (error) {
        fail(index, error);
      } finally {
        if (limited) release();
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(concurrency, count) }, writer));
  const first = failure as { error: unknown } | null;
  if (first !== null) throw first.error;
}
