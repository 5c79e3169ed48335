import { isDesktopHost } from "./host/detect";

export { isDesktopHost };

/** The guest side of the host's HTTP forwarding service, as the transport uses it. */
export interface HostHttp {
  fetch(url: string, init?: RequestInit): Promise<Response>;
}

/*
 * The guest side is its own lazily loaded chunk; the module loader keeps it after the first
 * load. A glob import keeps this file building even where that chunk is not part of the build:
 * then there is nothing to load and every request takes the web view's fetch.
 */
const hostHttpModules = import.meta.glob<HostHttp>("./host/http/index.ts");

async function loadHostHttp(): Promise<HostHttp> {
  const load = hostHttpModules["./host/http/index.ts"];
  if (!load) throw new Error("host HTTP forwarding is not part of this build");
  const http = await load();
  if (typeof http?.fetch !== "function") throw new Error("host HTTP forwarding has no fetch");
  return http;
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
      return await http.fetch(url, forwarded);
    } catch {
      // Silent by design: the web view's fetch decides what the caller sees.
    }
    if (options.signal?.aborted) throw abortError(options.signal);
  }
  return globalThis.fetch(url, options);
}
