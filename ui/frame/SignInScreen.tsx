import { Building2, Lock, Mail, Sparkles, User, type LucideIcon } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { apiPost, clearAuthCache } from "../services/api";
import { appwriteAccount, retryAfterSeconds } from "../services/appwrite";
import { ONBOARDING_REGISTER_PATH } from "../services/contract";
import { resetIdentity } from "../services/identity";
import { BrandedPage, cardClass, fieldClass, linkButtonClass, primaryButtonClass } from "./Brand";
import { HumanVerification, type VerificationAnswer } from "./HumanVerification";
import { hasWorkspace } from "./membership";
import { errorText, isTooManyAttempts, tryAgainText } from "./errors";
import { markSignedIn } from "./session";

type Mode = "sign-in" | "create";

/** "/auth": sign in, or create an account and its workspace in one form. */
export function SignInScreen() {
  const navigate = useNavigate();
  const [mode, setMode] = useState<Mode>("sign-in");
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [organisation, setOrganisation] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [answer, setAnswer] = useState<VerificationAnswer>(null);
  const [generation, setGeneration] = useState(0);

  useEffect(() => {
    let mounted = true;
    appwriteAccount.get().then(
      () => {
        if (mounted) navigate("/", { replace: true });
      },
      () => {},
    );
    return () => {
      mounted = false;
    };
  }, [navigate]);

  const creating = mode === "create";

  async function submit(event: FormEvent) {
    event.preventDefault();
    setError("");
    if (!answer) {
      setError("Please complete the CAPTCHA verification.");
      return;
    }
    setBusy(true);
    try {
      if (creating) {
        const displayName = name.trim() || email;
        await apiPost(ONBOARDING_REGISTER_PATH, {
          name: displayName,
          email,
          password,
          organisationName: organisation.trim() || `${displayName}'s Organisation`,
          captchaToken: answer,
        });
      }
      await appwriteAccount.createEmailPasswordSession({ email, password });
      resetIdentity();
      clearAuthCache();
      const account = await appwriteAccount.get();
      markSignedIn(account.email);
      if (creating) navigate("/");
      else navigate((await hasWorkspace(account.$id)) ? "/" : "/onboarding");
    } catch (e) {
      setAnswer(null);
      setGeneration((g) => g + 1);
      setError(
        isTooManyAttempts(e)
          ? `Too many sign-in attempts. ${tryAgainText(retryAfterSeconds(e))}`
          : errorText(e, "Authentication failed"),
      );
    } finally {
      setBusy(false);
    }
  }

  return (
    <BrandedPage>
      <form
        onSubmit={submit}
        className={cardClass}
      >
        <h2 className="text-lg font-semibold text-ink">{creating ? "Create account" : "Sign in"}</h2>
        <p className="mt-0.5 text-sm text-muted">{creating ? "Get started with Velmora" : "Welcome back"}</p>

        <div className="mt-5 space-y-4">
          {creating && (
            <button
              type="button"
              onClick={() => navigate("/register")}
              className="inline-flex w-full items-center justify-center gap-2 rounded-lg border border-accent/30 bg-accent-soft px-4 py-2.5 text-sm font-medium text-accent transition-colors hover:border-accent/60"
            >
              <Sparkles aria-hidden className="size-4" />
              Create my account with Velmora Agent
            </button>
          )}
          {creating && (
            <div className="flex items-center gap-3 text-xs text-muted" aria-hidden>
              <span className="h-px flex-1 bg-line" />
              or fill in the form
              <span className="h-px flex-1 bg-line" />
            </div>
          )}
          {creating && (
            <>
              <Field id="name" label="Name" icon={User}>
                <input id="name" type="text" value={name} onChange={(e) => setName(e.target.value)}
                  placeholder="Your name" autoComplete="name" className={fieldClass} />
              </Field>
              <Field id="organisation" label="Organisation / client" icon={Building2}>
                <input id="organisation" type="text" value={organisation}
                  onChange={(e) => setOrganisation(e.target.value)} placeholder="Acme Corp"
                  autoComplete="organization" className={fieldClass} />
              </Field>
            </>
          )}
          <Field id="email" label="Email" icon={Mail}>
            <input id="email" type="email" required value={email} onChange={(e) => setEmail(e.target.value)}
              placeholder="you@company.com" autoComplete="email" className={fieldClass} />
          </Field>
          <Field id="password" label="Password" icon={Lock}>
            <input id="password" type="password" required value={password}
              onChange={(e) => setPassword(e.target.value)}
              autoComplete={creating ? "new-password" : "current-password"} className={fieldClass} />
          </Field>
          {!creating && (
            <div className="-mt-2 text-right text-sm">
              <button type="button" onClick={() => navigate("/forgot")} className={linkButtonClass}>
                Forgot password?
              </button>
            </div>
          )}

          <div className="flex justify-center">
            <HumanVerification key={generation} onChange={setAnswer} />
          </div>

          {error && (
            <p role="alert" className="text-sm text-danger">
              {error}
            </p>
          )}

          <button type="submit" disabled={busy} className={primaryButtonClass}>
            {busy ? "Please wait..." : creating ? "Create account" : "Sign in"}
          </button>
        </div>
      </form>
      <p className="mt-5 text-center text-sm text-muted">
        <button type="button" onClick={() => setMode(creating ? "sign-in" : "create")} className={linkButtonClass}>
          {creating ? "Already have an account? Sign in" : "Don't have an account? Sign up"}
        </button>
      </p>
    </BrandedPage>
  );
}

function Field({ id, label, icon: Icon, children }: { id: string; label: string; icon: LucideIcon; children: React.ReactNode }) {
  return (
    <div>
      <label htmlFor={id} className="mb-1.5 block text-sm font-medium text-ink">
        {label}
      </label>
      <div className="relative">
        <Icon aria-hidden className="pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 text-muted" />
        {children}
      </div>
    </div>
  );
}
