import { ArrowLeft, ArrowUp, Loader2, ShieldCheck } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { useNavigate } from "react-router";
import { apiPost, clearAuthCache } from "../services/api";
import { appwriteAccount } from "../services/appwrite";
import { ONBOARDING_CHAT_PATH } from "../services/contract";
import { resetIdentity } from "../services/identity";
import { errorText } from "./errors";
import { HumanVerification, type VerificationAnswer } from "./HumanVerification";
import { verificationApplies } from "./verification";

export interface RegistrationResult {
  email: string;
  organisationName: string;
}

interface ChatAnswer {
  sessionId?: string;
  step?: string;
  reply?: string;
  done?: boolean;
  registration?: RegistrationResult;
}

interface Message {
  role: "agent" | "user";
  text: string;
}

export const REDIRECT_DELAY_MS = 1200;

/** The password never appears in the conversation: one dot per character, at most twelve. */
export function maskPassword(text: string): string {
  return "•".repeat(Math.min([...text].length, 12));
}

/** "/register": the service asks, the user answers, and the account is made as they talk. */
export function RegistrationChat() {
  const navigate = useNavigate();
  const [messages, setMessages] = useState<Message[]>([]);
  const [sessionId, setSessionId] = useState("");
  const [step, setStep] = useState("greet");
  const [input, setInput] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [answer, setAnswer] = useState<VerificationAnswer>(null);
  const [generation, setGeneration] = useState(0);
  const [registration, setRegistration] = useState<RegistrationResult | null>(null);
  // An answer sent before the start reply would carry no session and open a second conversation.
  const [ready, setReady] = useState(false);

  const started = useRef(false);
  const busyRef = useRef(false);
  const mounted = useRef(true);
  const password = useRef<string | null>(null);
  const redirectTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const listEnd = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLTextAreaElement & HTMLInputElement>(null);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (redirectTimer.current) clearTimeout(redirectTimer.current);
      password.current = null;
    };
  }, []);

  useEffect(() => {
    if (started.current || (verificationApplies && !answer)) return;
    started.current = true;
    apiPost<ChatAnswer>(ONBOARDING_CHAT_PATH, verificationApplies ? { captchaToken: answer } : {}).then(
      (reply) => {
        if (!mounted.current) return;
        setSessionId(reply?.sessionId ?? "");
        setStep(reply?.step ?? "greet");
        setMessages([{ role: "agent", text: reply?.reply ?? "" }]);
        setReady(true);
      },
      (e) => {
        if (!mounted.current) return;
        started.current = false;
        setAnswer(null);
        setGeneration((g) => g + 1);
        setError(errorText(e, "Could not start registration."));
      },
    );
  }, [answer]);

  useEffect(() => {
    listEnd.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
  }, [messages, busy]);

  // Sending disables the field, which drops its focus; give it back for the next answer.
  const awaitingVerification = verificationApplies && !answer;
  useEffect(() => {
    if (ready && !busy && !registration && !awaitingVerification) inputRef.current?.focus();
  }, [ready, busy, registration, step, awaitingVerification]);

  // The field grows with its text, up to its maximum height.
  useLayoutEffect(() => {
    const el = inputRef.current;
    if (!el || el.tagName !== "TEXTAREA") return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [input, step]);

  async function send() {
    const text = input.trim();
    if (!text || !ready || busyRef.current || registration) return;
    const sentAtPassword = step === "password";
    busyRef.current = true;
    setInput("");
    setError("");
    setBusy(true);
    setMessages((list) => [...list, { role: "user", text: sentAtPassword ? maskPassword(text) : text }]);
    try {
      const reply = await apiPost<ChatAnswer>(ONBOARDING_CHAT_PATH, { sessionId, message: text });
      if (!mounted.current) return;
      if (sentAtPassword) password.current = text;
      setSessionId(reply?.sessionId ?? sessionId);
      setStep(reply?.step ?? step);
      setMessages((list) => [...list, { role: "agent", text: reply?.reply ?? "" }]);
      if (reply?.done && reply.registration) {
        const result = reply.registration;
        setRegistration(result);
        try {
          await appwriteAccount.createEmailPasswordSession({
            email: result.email,
            password: password.current ?? "",
          });
          resetIdentity();
          clearAuthCache();
          password.current = null;
          redirectTimer.current = setTimeout(() => navigate("/", { replace: true }), REDIRECT_DELAY_MS);
        } catch (e) {
          password.current = null;
          if (mounted.current) setError(errorText(e, "Account created. Please sign in with your email and password."));
        }
      }
    } catch (e) {
      if (mounted.current) setError(errorText(e, "The agent could not continue. Please try again."));
    } finally {
      busyRef.current = false;
      if (mounted.current) setBusy(false);
    }
  }

  function onKeyDown(event: KeyboardEvent) {
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      void send();
    }
  }

  const done = registration !== null;
  const atPassword = step === "password";
  const placeholder = done
    ? "Registration complete"
    : atPassword
      ? "Password (at least 8 characters)"
      : "Type your answer…";
  const inputClass =
    "block max-h-40 min-h-10 w-full resize-none bg-transparent px-3 py-2 text-sm text-ink placeholder:text-muted/70 outline-none focus-visible:outline-none disabled:cursor-not-allowed";

  return (
    <div className="flex h-dvh flex-col bg-canvas text-ink">
      <header className="shrink-0 border-b border-line bg-surface">
        <div className="mx-auto flex max-w-2xl items-center gap-3 px-4 py-3">
          <button
            type="button"
            onClick={() => navigate("/auth")}
            title="Back to sign in"
            aria-label="Back to sign in"
            className="rounded-md p-1.5 text-muted hover:bg-surface-2 hover:text-ink"
          >
            <ArrowLeft aria-hidden className="size-4" />
          </button>
          <img src="/logo.png" alt="Velmora Agent" className="size-8 rounded-lg" />
          <div className="min-w-0">
            <h1 className="text-[15px] font-semibold leading-tight tracking-tight">Create your account with Velmora Agent</h1>
            <p className="mt-0.5 text-xs text-muted">Chat only — no forms. Your workspace is created as we talk.</p>
          </div>
        </div>
      </header>

      <div className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto flex max-w-2xl flex-col gap-3 px-4 py-6" data-testid="registration-messages">
          {messages.map((message, index) => (
            <div
              key={index}
              data-role={message.role}
              className={`max-w-[85%] whitespace-pre-wrap break-words rounded-2xl px-3.5 py-2.5 text-sm leading-relaxed ${
                message.role === "agent"
                  ? "self-start rounded-tl-md border border-line bg-surface text-ink"
                  : "self-end rounded-tr-md bg-accent text-accent-ink"
              }`}
            >
              {message.text}
            </div>
          ))}
          {busy && (
            <div className="flex items-center gap-2 self-start text-xs text-muted">
              <Loader2 aria-hidden className="size-3.5 animate-spin" />
              Working…
            </div>
          )}
          {registration && (
            <div className="flex gap-3 rounded-xl border border-ok/30 bg-ok-soft p-4 text-sm">
              <ShieldCheck aria-hidden className="mt-0.5 size-5 shrink-0 text-ok" />
              <div className="min-w-0 break-words">
                <p className="font-medium text-ink">Account ready for {registration.organisationName}</p>
                <p className="mt-0.5 text-muted">
                  Signing you in as {registration.email}… If nothing happens,{" "}
                  <button type="button" onClick={() => navigate("/auth")} className="font-medium text-accent hover:underline">
                    sign in here
                  </button>
                  .
                </p>
              </div>
            </div>
          )}
          <div ref={listEnd} />
        </div>
      </div>

      <footer className="shrink-0 border-t border-line bg-surface">
        <div className="mx-auto max-w-2xl px-4 pb-3 pt-3">
          {error && !awaitingVerification && (
            <p role="alert" className="mb-2 text-sm text-danger">
              {error}
            </p>
          )}
          <div className="flex items-end gap-2 rounded-xl border border-line bg-canvas p-1.5 transition-colors focus-within:border-accent">
            {atPassword ? (
              <input
                ref={inputRef}
                type="password"
                aria-label="Your answer"
                value={input}
                onChange={(e) => setInput(e.target.value)}
                onKeyDown={onKeyDown}
                placeholder={placeholder}
                disabled={!ready || busy || done}
                autoComplete="new-password"
                className={inputClass}
              />
            ) : (
              <textarea
                ref={inputRef}
                rows={1}
                aria-label="Your answer"
                value={input}
                onChange={(e) => setInput(e.target.value)}
                onKeyDown={onKeyDown}
                placeholder={placeholder}
                disabled={!ready || busy || done}
                className={inputClass}
              />
            )}
            <button
              type="button"
              onClick={() => void send()}
              title="Send"
              aria-label="Send"
              disabled={!ready || busy || done || !input.trim()}
              className="mb-0.5 grid size-9 shrink-0 place-items-center rounded-lg bg-accent text-accent-ink transition-opacity hover:opacity-90 disabled:opacity-40"
            >
              <ArrowUp aria-hidden className="size-4" />
            </button>
          </div>
          <p className="mt-2 text-center text-xs text-muted">
            By continuing you agree to the Velmora terms. Prefer a form?{" "}
            <button type="button" onClick={() => navigate("/auth")} className="font-medium text-accent hover:underline">
              Sign up manually
            </button>
          </p>
        </div>
      </footer>

      {awaitingVerification && (
        <div className="fixed inset-0 z-50 grid place-items-center bg-canvas/80 px-4 backdrop-blur-sm">
          <div className="w-full max-w-sm rounded-2xl border border-line bg-surface p-6 text-center shadow-lg">
            <div className="mx-auto grid size-11 place-items-center rounded-full bg-accent-soft text-accent">
              <ShieldCheck aria-hidden className="size-5" />
            </div>
            <h2 className="mt-3 text-lg font-semibold">Verify you're human</h2>
            <p className="mt-1 text-sm text-muted">
              Complete the quick check to start creating your account with Velmora Agent.
            </p>
            <div className="mt-4 flex justify-center">
              <HumanVerification key={generation} onChange={setAnswer} />
            </div>
            {error && (
              <p role="alert" className="mt-3 text-sm text-danger">
                {error}
              </p>
            )}
            <button type="button" onClick={() => navigate("/auth")} className="mt-4 text-sm font-medium text-accent hover:underline">
              Prefer to sign in instead?
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
