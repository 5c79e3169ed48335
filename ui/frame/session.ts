import { clearOfflineData, unsentCount } from "../offline/frameSession";
import { appwriteAccount } from "../services/appwrite";
import { resetIdentity } from "../services/identity";

/* Markers that a session exists; nothing in the program reads them back. */
export const TOKEN_KEY = "velmora_token";
export const USER_KEY = "velmora_user";
export const ONBOARDED_KEY = "velmora_onboarded";

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The name the frame shows for the account: its display name, else the e-mail before "@" (as Settings does). */
export function accountLabel(account: { name?: string; email?: string }): string {
  return (account.name ?? "").trim() || (account.email ?? "").split("@")[0];
}

export function markSignedIn(email: string): void {
  try {
    storage()?.setItem(TOKEN_KEY, "appwrite-session");
    storage()?.setItem(USER_KEY, email);
  } catch {
    /* storage full or blocked: the markers are informational */
  }
}

export function clearSignedInMarkers(keys: string[] = [TOKEN_KEY, USER_KEY]): void {
  try {
    for (const key of keys) storage()?.removeItem(key);
  } catch {
    /* see markSignedIn */
  }
}

/** Signs out locally whatever the backend says, then hands over to the caller's navigation. */
export async function signOut(navigate: (path: string) => void): Promise<void> {
  const unsent = await unsentCount();
  if (unsent > 0 && !confirmLosing(unsent)) return;
  try {
    await appwriteAccount.deleteSession({ sessionId: "current" });
  } catch {
    /* the session may already be gone; sign-out completes locally */
  }
  resetIdentity();
  // Nothing of this user stays for whoever signs in next on this machine.
  await clearOfflineData();
  clearSignedInMarkers();
  navigate("/auth");
}

/** Messages written offline and not yet sent go with the sign-out; the user is asked first. */
function confirmLosing(unsent: number): boolean {
  const what = unsent === 1 ? "1 message has" : `${unsent} messages have`;
  try {
    return window.confirm(`${what} not been sent yet and will be lost. Sign out anyway?`);
  } catch {
    return true;
  }
}
