/**
 * Whether the Velmora API answers. Every request reports its outcome (the transport tells);
 * while the service is away it is asked again every few seconds, so the app notices by itself
 * when it is back.
 */
export type Reachability = "online" | "offline";

export interface MonitorDeps {
  /** One request to the service: true when any answer came back. */
  probe(): Promise<boolean>;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

export const PROBE_INTERVAL_MS = 4_000;

type Listener = (state: Reachability) => void;

export class ConnectivityMonitor {
  private state: Reachability = "online";
  private listeners = new Set<Listener>();
  private timer: unknown = null;
  private probing: Promise<boolean> | null = null;

  constructor(
    private readonly deps: MonitorDeps,
    private readonly intervalMs = PROBE_INTERVAL_MS,
  ) {}

  get current(): Reachability {
    return this.state;
  }

  get offline(): boolean {
    return this.state === "offline";
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** A request got an answer (true) or none at all (false). */
  report(reached: boolean): void {
    const next: Reachability = reached ? "online" : "offline";
    if (next === "offline") this.schedule();
    else this.cancel();
    if (next === this.state) return;
    this.state = next;
    for (const listener of [...this.listeners]) listener(next);
  }

  /** Asks the service now; concurrent askers share one request. Resolves to whether it answered. */
  check(): Promise<boolean> {
    if (!this.probing) {
      this.probing = this.deps
        .probe()
        .catch(() => false)
        .then((reached) => {
          this.probing = null;
          this.report(reached);
          return reached;
        });
    }
    return this.probing;
  }

  private schedule(): void {
    if (this.timer !== null) return;
    this.timer = this.deps.setTimer(() => {
      this.timer = null;
      void this.check();
    }, this.intervalMs);
  }

  private cancel(): void {
    if (this.timer === null) return;
    this.deps.clearTimer(this.timer);
    this.timer = null;
  }
}
