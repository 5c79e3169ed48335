import { isDesktopHost } from "./host/detect";

export { isDesktopHost };

/** The guest side of the host's HTTP forwarding service, as the transport uses it. */
export interface HostHttp {
  fetch(url: string, init?: RequestInit): Promise<Response>;
}

/**
 * The guest side is its own lazily loaded chunk (with the bridge core it needs); the module
 * loader keeps it after the first load. Typed against the small interface above, so nothing
 * else of it leaks into the transport.
 */
async function loadHostHttp(): Promise<HostHttp> {
  const http: HostHttp = await import("./host/http");
  if (typeof http?.fetch !== "function") throw new Error("host HTTP forwarding has no fetch");
  return http;
}

type ReachListener = (reached: boolean) => void;
const reachListeners = new Set<ReachListener>();

/**
 * Tells the listener, after every request, whether the Velmora API answered at all (any status)
 * or could not be reached. A request the caller cancelled says nothing either way.
 */
export function onServiceReach(listener: ReachListener): () => void {
  reachListeners.add(listener);
  return () => reachListeners.delete(listener);
}

function reached(value: boolean): void {
  for (const listener of [...reachListeners]) {
    try {
      listener(value);
    } catch {
      // A listener's fault is not the request's.
    }
  }
}

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("The operation was aborted.", "AbortError");
}

/**
 * Every Velmora API request leaves the interface here. Inside the desktop host it is forwarded
 * natively (not bound by the web view's cross-origin rules); whatever goes wrong there, the
 * request is sent again through the web view's fetch, so a POST whose forwarded answer was lost
 * can reach the server twice. A request the caller cancelled is never sent again: it fails with
 * the same abort error the web view's fetch gives for an aborted signal.
 */
export async function serviceFetch(url: string, options: RequestInit = {}): Promise<Response> {
  if (isDesktopHost()) {
    try {
      const http = await loadHostHttp();
      // The host has no notion of the web view's cookies.
      const { credentials: _credentials, ...forwarded } = options;
      const response = await http.fetch(url, forwarded);
      reached(true);
      return response;
    } catch {
      // Silent by design: the web view's fetch decides what the caller sees.
    }
    if (options.signal?.aborted) throw abortError(options.signal);
  }
  let response: Response;
  try {
    response = await globalThis.fetch(url, options);
  } catch (error) {
    if (!options.signal?.aborted) reached(false);
    throw error;
  }
  reached(true);
  return response;
}
