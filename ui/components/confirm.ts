/**
 * Asks before anything that destroys data. The web view's own confirmation dialog is used, so it
 * looks the same everywhere and cannot be skipped by a stray click; a platform without one never
 * destroys anything.
 */
export function confirmDestroy(question: string): boolean {
  if (typeof window === "undefined" || typeof window.confirm !== "function") return false;
  return window.confirm(question);
}

/** Runs `action` only when the user agreed; the answer is undefined when they declined. */
export async function withConfirmation<T>(question: string, action: () => Promise<T>): Promise<T | undefined> {
  if (!confirmDestroy(question)) return undefined;
  return action();
}
