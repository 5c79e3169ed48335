/**
 * The bridge core: the one place that calls the host's internal bridge object. The host
 * installs `window.__VELMORA_INTERNALS__` before any script of the document runs; every
 * call is checked there against the compiled permission set, so a refusal arrives here as
 * a rejected promise with the host's text.
 */

interface HostBridge {
  invoke(op: string, args?: unknown): Promise<unknown>;
}

/** A failure reported by the host (refused op or address, network failure, cancellation). */
export class HostError extends Error {
  readonly code = "HOST";
  constructor(
    message: string,
    readonly op: string,
  ) {
    super(message);
    this.name = "HostError";
  }
}

function bridge(): HostBridge | undefined {
  if (typeof window === "undefined") return undefined;
  const candidate = (window as unknown as { __VELMORA_INTERNALS__?: unknown }).__VELMORA_INTERNALS__;
  if (!candidate || typeof (candidate as HostBridge).invoke !== "function") return undefined;
  return candidate as HostBridge;
}

export function hasHostBridge(): boolean {
  return bridge() !== undefined;
}

/** Calls one host op; rejects with a HostError carrying the host's own message. */
export async function invoke<T = unknown>(op: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) throw new HostError("The desktop host is not available", op);
  try {
    return (await b.invoke(op, args)) as T;
  } catch (error) {
    if (error instanceof HostError) throw error;
    const message = error instanceof Error ? error.message : typeof error === "string" ? error : String(error);
    throw new HostError(message, op);
  }
}
