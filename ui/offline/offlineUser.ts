/**
 * Who the saved copies belong to. The frame records the account it confirmed with the service;
 * while the service cannot be reached that record says whose copies may be shown. Sign-out
 * removes it together with the user's copies and queue.
 */
export interface OfflineAccount {
  userId: string;
  label: string;
  email: string;
}

export const OFFLINE_USER_KEY = "velmora_offline_user";

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

let generation = 0;

export function rememberOfflineUser(account: OfflineAccount): void {
  const known = offlineAccount();
  // Another user on this machine: nothing written for the one before may land as theirs.
  if (known && known.userId !== account.userId) generation += 1;
  try {
    storage()?.setItem(OFFLINE_USER_KEY, JSON.stringify(account));
  } catch {
    // Storage full or blocked: offline copies are simply not offered.
  }
}

export function offlineAccount(): OfflineAccount | null {
  try {
    const parsed: unknown = JSON.parse(storage()?.getItem(OFFLINE_USER_KEY) ?? "null");
    if (!parsed || typeof parsed !== "object") return null;
    const { userId, label, email } = parsed as Record<string, unknown>;
    if (typeof userId !== "string" || !userId) return null;
    return { userId, label: typeof label === "string" ? label : "", email: typeof email === "string" ? email : "" };
  } catch {
    return null;
  }
}

export function offlineUserId(): string {
  return offlineAccount()?.userId ?? "";
}

/** Bumped whenever the user changes or signs out; a write begun before must not land after. */
export function offlineGeneration(): number {
  return generation;
}

export function forgetOfflineUser(): void {
  generation += 1;
  try {
    storage()?.removeItem(OFFLINE_USER_KEY);
  } catch {
    // See rememberOfflineUser.
  }
}

/**
 * Whether a failed Appwrite or fetch call got no answer at all (as opposed to an answer such as
 * 401): the SDK passes the fetch's own error on, which carries no HTTP status.
 */
export function isUnreachable(error: unknown): boolean {
  if (!error || typeof error !== "object") return true;
  const { code, status } = error as { code?: unknown; status?: unknown };
  if (typeof status === "number") return status === 0;
  return !(typeof code === "number" && code > 0);
}
