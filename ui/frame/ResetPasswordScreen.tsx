import { Lock } from "lucide-react";
import { useMemo, useState, type FormEvent } from "react";
import { useLocation, useNavigate } from "react-router";
import { appwriteAccount } from "../services/appwrite";
import { BrandedPage, cardClass, fieldClass, linkButtonClass, primaryButtonClass } from "./Brand";
import { errorText } from "./errors";
import { linkExpired, readRecoveryLink } from "./recovery";

const SPENT = "This reset link has expired or was already used. Ask for a new one.";

/** "/recover": the recovery mail's link; sets the new password with the link's secret. */
export function ResetPasswordScreen() {
  const navigate = useNavigate();
  const { search } = useLocation();
  const link = useMemo(() => readRecoveryLink(search), [search]);
  const [password, setPassword] = useState("");
  const [again, setAgain] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [done, setDone] = useState(false);
  const unusable = !link ? "This reset link is incomplete. Open the link from the e-mail again, or ask for a new one." : linkExpired(link) ? SPENT : "";

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (!link) return;
    setError("");
    if (password.length < 8) {
      setError("The password must be at least 8 characters long.");
      return;
    }
    if (password !== again) {
      setError("The two passwords do not match.");
      return;
    }
    setBusy(true);
    try {
      await appwriteAccount.updateRecovery({ userId: link.userId, secret: link.secret, password });
      setDone(true);
    } catch (e) {
      const code = (e as { code?: unknown } | null)?.code;
      setError(code === 401 ? SPENT : errorText(e, "Could not set the new password"));
    } finally {
      setBusy(false);
    }
  }

  return (
    <BrandedPage>
      <div className={cardClass}>
        <h2 className="text-lg font-semibold text-ink">Choose a new password</h2>
        {done ? (
          <div className="mt-3 space-y-4">
            <p role="status" className="text-sm text-ink">
              Your password is changed, and every other session of your account is signed out. Sign in with the new password.
            </p>
            <button type="button" onClick={() => navigate("/auth", { replace: true })} className={primaryButtonClass}>
              Sign in
            </button>
          </div>
        ) : unusable ? (
          <div className="mt-3 space-y-4">
            <p role="alert" className="text-sm text-danger">{unusable}</p>
            <button type="button" onClick={() => navigate("/forgot")} className={primaryButtonClass}>
              Ask for a new link
            </button>
          </div>
        ) : (
          <form onSubmit={submit} className="mt-5 space-y-4">
            <PasswordField id="new-password" label="New password" value={password} onChange={setPassword} />
            <PasswordField id="new-password-again" label="New password again" value={again} onChange={setAgain} />
            {error && (
              <p role="alert" className="text-sm text-danger">
                {error}
              </p>
            )}
            <button type="submit" disabled={busy} className={primaryButtonClass}>
              {busy ? "Please wait..." : "Set new password"}
            </button>
          </form>
        )}
      </div>
      <p className="mt-5 text-center text-sm text-muted">
        <button type="button" onClick={() => navigate("/auth")} className={linkButtonClass}>
          Back to sign in
        </button>
      </p>
    </BrandedPage>
  );
}

function PasswordField(p: { id: string; label: string; value: string; onChange(value: string): void }) {
  return (
    <div>
      <label htmlFor={p.id} className="mb-1.5 block text-sm font-medium text-ink">
        {p.label}
      </label>
      <div className="relative">
        <Lock aria-hidden className="pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 text-muted" />
        <input id={p.id} type="password" required value={p.value} onChange={(e) => p.onChange(e.target.value)}
          autoComplete="new-password" className={fieldClass} />
      </div>
    </div>
  );
}
