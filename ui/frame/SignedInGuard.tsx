import { useEffect, useState, type ReactNode } from "react";
import { Navigate } from "react-router";
import { accountWhileUnreachable } from "../offline/frameSession";
import { appwriteAccount } from "../services/appwrite";
import { hasWorkspace } from "./membership";

type GuardState = "checking" | "allowed" | "no-account" | "no-workspace";

/** Keeps the working screens for signed-in users who belong to a workspace. */
export function SignedInGuard({ children }: { children: ReactNode }) {
  const [state, setState] = useState<GuardState>("checking");

  useEffect(() => {
    let mounted = true;
    (async () => {
      let userId: string;
      try {
        userId = (await appwriteAccount.get()).$id;
      } catch (error) {
        // With the service away, the account last confirmed here keeps its saved copies readable.
        if (mounted) setState(accountWhileUnreachable(error) ? "allowed" : "no-account");
        return;
      }
      if (!mounted) return;
      const allowed = await hasWorkspace(userId);
      if (mounted) setState(allowed ? "allowed" : "no-workspace");
    })();
    return () => {
      mounted = false;
    };
  }, []);

  if (state === "checking") return null;
  if (state === "no-account") return <Navigate to="/auth" replace />;
  if (state === "no-workspace") return <Navigate to="/onboarding" replace />;
  return <>{children}</>;
}
