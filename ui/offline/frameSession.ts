import { offlineAccount, forgetOfflineUser, isUnreachable, rememberOfflineUser, type OfflineAccount } from "./offlineUser";
import { offlineRuntime } from "./runtime";

export { isUnreachable, offlineAccount, rememberOfflineUser, type OfflineAccount };

/**
 * The account the frame may show while the service is away: the one it last confirmed, when
 * the check failed for want of an answer (a refusal means the session is gone).
 */
export function accountWhileUnreachable(error: unknown): OfflineAccount | null {
  const known = offlineAccount();
  if (!known || !isUnreachable(error)) return null;
  void offlineRuntime().monitor.check();
  return known;
}

/** How many of the user's messages would be lost by signing out now. */
export async function unsentCount(): Promise<number> {
  const { queue } = offlineRuntime();
  const userId = offlineAccount()?.userId;
  if (!queue || !userId) return 0;
  return (await queue.list(userId).catch(() => [])).length;
}

/** Sign-out: the user's saved copies and queue go with the record of who they belong to. */
export async function clearOfflineData(): Promise<void> {
  const userId = offlineAccount()?.userId;
  forgetOfflineUser();
  const { cache, queue } = offlineRuntime();
  if (!userId) return;
  await Promise.all([cache?.clearUser(userId), queue?.clearUser(userId)].map((p) => p?.catch(() => undefined)));
}

/** The session ended without a sign-out (expired, revoked): its copies stay but are no longer offered. */
export function forgetOfflineAccount(): void {
  forgetOfflineUser();
}
