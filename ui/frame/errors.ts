/** The message of a failure if it has one, else the screen's own fallback text. */
export function errorText(error: unknown, fallback: string): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === "string" && message ? message : fallback;
}

/** Whether a failure is the service refusing for too many attempts (Appwrite's code or an HTTP status). */
export function isTooManyAttempts(error: unknown): boolean {
  const { code, status } = (error ?? {}) as { code?: unknown; status?: unknown };
  return code === 429 || code === "429" || status === 429;
}

/** "Try again in …" for a wait in seconds; minutes are rounded up so the user is never early. */
export function tryAgainText(seconds: number | undefined): string {
  if (seconds === undefined) return "Try again in a little while.";
  if (seconds < 60) return `Try again in ${seconds} ${seconds === 1 ? "second" : "seconds"}.`;
  const minutes = Math.ceil(seconds / 60);
  return `Try again in ${minutes} ${minutes === 1 ? "minute" : "minutes"}.`;
}
