import { ArrowLeft, Mail } from "lucide-react";
import { useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { appwriteAccount, retryAfterSeconds } from "../services/appwrite";
import { BrandedPage, cardClass, fieldClass, linkButtonClass, primaryButtonClass } from "./Brand";
import { errorText, isTooManyAttempts, tryAgainText } from "./errors";
import { recoveryUrl } from "./recovery";

/** "/forgot": asks for a recovery mail. The answer is the same whether or not the address has an account. */
export function ForgotPasswordScreen() {
  const navigate = useNavigate();
  const [email, setEmail] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [sentTo, setSentTo] = useState("");

  async function submit(event: FormEvent) {
    event.preventDefault();
    setError("");
    setBusy(true);
    try {
      await appwriteAccount.createRecovery({ email: email.trim(), url: recoveryUrl() });
      setSentTo(email.trim());
    } catch (e) {
      setError(
        isTooManyAttempts(e)
          ? `Too many attempts. ${tryAgainText(retryAfterSeconds(e))}`
          : errorText(e, "Could not send the reset link"),
      );
    } finally {
      setBusy(false);
    }
  }

  return (
    <BrandedPage>
      <div className={cardClass}>
        <h2 className="text-lg font-semibold text-ink">Reset your password</h2>
        {sentTo ? (
          <p role="status" className="mt-3 text-sm text-ink">
            If an account exists for {sentTo}, an e-mail with a link to reset its password is on its way. The link works
            once, within the hour.
          </p>
        ) : (
          <form onSubmit={submit}>
            <p className="mt-0.5 text-sm text-muted">We'll e-mail you a link to choose a new password.</p>
            <div className="mt-5 space-y-4">
              <div>
                <label htmlFor="recovery-email" className="mb-1.5 block text-sm font-medium text-ink">
                  Email
                </label>
                <div className="relative">
                  <Mail aria-hidden className="pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 text-muted" />
                  <input id="recovery-email" type="email" required value={email} onChange={(e) => setEmail(e.target.value)}
                    placeholder="you@company.com" autoComplete="email" className={fieldClass} />
                </div>
              </div>
              {error && (
                <p role="alert" className="text-sm text-danger">
                  {error}
                </p>
              )}
              <button type="submit" disabled={busy} className={primaryButtonClass}>
                {busy ? "Please wait..." : "Send reset link"}
              </button>
            </div>
          </form>
        )}
      </div>
      <p className="mt-5 text-center text-sm text-muted">
        <button type="button" onClick={() => navigate("/auth")} className={`${linkButtonClass} inline-flex items-center gap-1`}>
          <ArrowLeft aria-hidden className="size-3.5" />
          Back to sign in
        </button>
      </p>
    </BrandedPage>
  );
}
