/** The timer functions a search waits with; injected so tests step through time. */
export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: Timers = {
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (handle) => window.clearTimeout(handle as number),
};

export type SearchOutcome<T> =
  | { status: "idle" }
  | { status: "loading"; query: string }
  | { status: "done"; query: string; result: T }
  | { status: "failed"; query: string; error: unknown };

/**
 * Searches as the user types: waits until the typing pauses, and hands over only the answer to
 * the latest text; an answer to earlier text that arrives later is dropped.
 */
export class DebouncedSearch<T> {
  private seq = 0;
  private timer: unknown = null;

  constructor(
    private readonly run: (query: string) => Promise<T>,
    private readonly deliver: (outcome: SearchOutcome<T>) => void,
    private readonly delayMs = 180,
    private readonly timers: Timers = realTimers,
  ) {}

  update(text: string): void {
    this.stopTimer();
    const seq = ++this.seq;
    const query = text.trim();
    if (!query) return this.deliver({ status: "idle" });
    this.deliver({ status: "loading", query });
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      this.run(text).then(
        (result) => {
          if (seq === this.seq) this.deliver({ status: "done", query, result });
        },
        (error: unknown) => {
          if (seq === this.seq) this.deliver({ status: "failed", query, error });
        },
      );
    }, this.delayMs);
  }

  /** Nothing pending is delivered any more. */
  cancel(): void {
    this.stopTimer();
    this.seq += 1;
  }

  private stopTimer() {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }
}
