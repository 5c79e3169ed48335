/** The route of the recovery mail's link, where the new password is set. */
export const RECOVER_PATH = "/recover";

/**
 * Where the recovery mail's link leads: this document's address with the reset screen's route in
 * the fragment (the app routes there); the service adds the user id and the secret to it.
 */
export function recoveryUrl(href = window.location.href): string {
  return `${href.split("#")[0]}#${RECOVER_PATH}`;
}

export interface RecoveryLink {
  userId: string;
  secret: string;
  /** When the link stops working, as its ISO time; null when it does not say. */
  expire: string | null;
}

/** The link's parts from the route's query; null when the user id or the secret is missing. */
export function readRecoveryLink(search: string): RecoveryLink | null {
  const params = new URLSearchParams(search);
  const userId = params.get("userId") ?? "";
  const secret = params.get("secret") ?? "";
  if (!userId || !secret) return null;
  return { userId, secret, expire: params.get("expire") };
}

/** Whether the link says it has expired; a link without a readable time is left to the service. */
export function linkExpired(link: RecoveryLink, now = Date.now()): boolean {
  if (!link.expire) return false;
  const at = Date.parse(link.expire);
  return !Number.isNaN(at) && at <= now;
}
