/**
 * The bridge core: the one place that calls the host's internal bridge object. The host
 * installs `window.__VELMORA_INTERNALS__` before any script of the document runs; every
 * call is checked there against the compiled permission set, so a refusal arrives here as
 * a rejected promise with the host's code and text.
 */

/** The ops the page may call; the host's own list (bridge/ops.hpp) is the authority. */
export type HostOp =
  | "http.send"
  | "http.head"
  | "http.read"
  | "http.cancel"
  | "http.cancel_body"
  | "notification.is_permission_granted"
  | "notification.request_permission"
  | "notification.permission_state"
  | "notification.notify"
  | "notification.batch"
  | "notification.cancel"
  | "notification.get_pending"
  | "notification.get_active"
  | "notification.remove_active"
  | "notification.create_channel"
  | "notification.remove_channel"
  | "notification.list_channels"
  | "notification.register_action_types"
  | "notification.register_listener"
  | "notification.remove_listener"
  | "shell.open"
  | "store.load"
  | "store.get"
  | "store.has"
  | "store.set"
  | "store.delete"
  | "store.clear"
  | "store.reset"
  | "store.keys"
  | "store.values"
  | "store.entries"
  | "store.length"
  | "store.reload"
  | "store.save"
  | "download.save"
  | "print.pdf"
  | "app.name"
  | "app.version"
  | "app.first_paint";

/** The host's error codes (ErrorCode in base/result.hpp), plus "unavailable" without a host. */
export type HostErrorCode =
  | "refused"
  | "invalid"
  | "cancelled"
  | "network"
  | "io"
  | "config"
  | "display"
  | "usage"
  | "unavailable"
  | "too_large"
  | "failed";

const CODES: ReadonlySet<string> = new Set<HostErrorCode>([
  "refused",
  "invalid",
  "cancelled",
  "network",
  "io",
  "config",
  "display",
  "usage",
  "unavailable",
  "too_large",
  "failed",
]);

interface HostBridge {
  invoke(op: string, args?: unknown): Promise<unknown>;
}

/** A failure reported by the host (refused op or address, network failure, cancellation). */
export class HostError extends Error {
  constructor(
    message: string,
    readonly op: HostOp,
    readonly code: HostErrorCode = "failed",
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

function codeOf(error: unknown): HostErrorCode {
  const code = (error as { code?: unknown } | null)?.code;
  return typeof code === "string" && CODES.has(code) ? (code as HostErrorCode) : "failed";
}

/** Calls one host op; rejects with a HostError carrying the host's code and message. */
export async function invoke<T = unknown>(op: HostOp, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) throw new HostError("The desktop host is not available", op, "unavailable");
  try {
    return (await b.invoke(op, args)) as T;
  } catch (error) {
    if (error instanceof HostError) throw error;
    const message = error instanceof Error ? error.message : typeof error === "string" ? error : String(error);
    throw new HostError(message, op, codeOf(error));
  }
}
