import { accountWhileUnreachable } from "../offline/frameSession";
import { appwriteAccount } from "../services/appwrite";
import { hasWorkspace } from "./membership";

/** What the signed-in screens' guard decides: show them, or send the user to sign in or onboarding. */
export type AccountOutcome = "allowed" | "no-account" | "no-workspace";

/** The guard's check. `wanted` says whether its caller still waits, before the membership is asked. */
export async function checkAccount(wanted: () => boolean = () => true): Promise<AccountOutcome | null> {
  let userId: string;
  try {
    userId = (await appwriteAccount.get()).$id;
  } catch (error) {
    // With the service away, the account last confirmed here keeps its saved copies readable.
    return accountWhileUnreachable(error) ? "allowed" : "no-account";
  }
  if (!wanted()) return null;
  return (await hasWorkspace(userId)) ? "allowed" : "no-workspace";
}

// The routes outside the guard (lower case, as the router matches them).
const OPEN_PATHS = new Set(["/auth", "/forgot", "/recover", "/register", "/onboarding"]);

function routePath(hash: string): string {
  const path = hash.replace(/^#/, "").split(/[?#]/)[0].toLowerCase().replace(/\/+$/, "");
  return path || "/";
}

let handedOver: AccountOutcome | null = null;

/**
 * At start, a guarded route's account check runs before the first render, beside the evaluation
 * of the rest of the interface, so the first commit is the screen the check leads to: a signed-out
 * start draws the sign-in form at once instead of an empty guard, then a redirect, then the form.
 * A signed-in start hands the answer to the guard, which then shows the screens without asking
 * again. Resolves when the first render may begin; an open route (sign-in, a recovery link) waits
 * for nothing.
 */
export async function prepareFirstScreen(location: Location = window.location): Promise<void> {
  if (OPEN_PATHS.has(routePath(location.hash))) return;
  let outcome: AccountOutcome | null;
  try {
    outcome = await checkAccount();
  } catch {
    return; // the guard asks again itself
  }
  if (outcome === "allowed") handedOver = outcome;
  else if (outcome) window.history.replaceState(window.history.state, "", outcome === "no-account" ? "#/auth" : "#/onboarding");
}

/** The start's answer, for the guard's first render; forgotten once the guard has mounted. */
export function startAnswer(): AccountOutcome | null {
  return handedOver;
}

export function forgetStartAnswer(): void {
  handedOver = null;
}
