/**
 * Whether the interface runs inside the desktop host: the host installs its internal bridge
 * object (and, when configured, a public one) before any script of the document runs.
 * An empty global (null, false) does not count.
 */
export function isDesktopHost(): boolean {
  if (typeof window === "undefined") return false;
  const w = window as unknown as { __VELMORA_INTERNALS__?: unknown; __VELMORA__?: unknown };
  return Boolean(w.__VELMORA_INTERNALS__) || Boolean(w.__VELMORA__);
}
