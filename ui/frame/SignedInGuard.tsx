import { useEffect, useState, type ReactNode } from "react";
import { Navigate } from "react-router";
import { checkAccount, forgetStartAnswer, startAnswer, type AccountOutcome } from "./accountCheck";

type GuardState = "checking" | AccountOutcome;

/** Keeps the working screens for signed-in users who belong to a workspace. */
export function SignedInGuard({ children }: { children: ReactNode }) {
  // The check made at start counts for the first mount only: a later one (after signing out and
  // in again) asks anew.
  const [state, setState] = useState<GuardState>(() => startAnswer() ?? "checking");

  useEffect(() => {
    forgetStartAnswer();
    if (state !== "checking") return;
    let mounted = true;
    void checkAccount(() => mounted).then((outcome) => {
      if (mounted && outcome) setState(outcome);
    });
    return () => {
      mounted = false;
    };
    // Asked once per mount; the state it sets is its own answer.
  }, []);

  if (state === "checking") return null;
  if (state === "no-account") return <Navigate to="/auth" replace />;
  if (state === "no-workspace") return <Navigate to="/onboarding" replace />;
  return <>{children}</>;
}
