import { ArrowRight, TriangleAlert } from "lucide-react";
import { useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { BrandedPage, cardClass, primaryButtonClass } from "./Brand";
import { createWorkspace } from "./createWorkspace";
import { errorText } from "./errors";
import { ONBOARDED_KEY } from "./session";

/** "/onboarding": two questions, then the workspace exists and the agent knows the business. */
export function OnboardingScreen() {
  const navigate = useNavigate();
  const [step, setStep] = useState<1 | 2>(1);
  const [companyName, setCompanyName] = useState("");
  const [description, setDescription] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  // Trimmed values decide: a name of spaces would create an organisation named "".
  const nameGiven = companyName.trim() !== "";
  const descriptionGiven = description.trim() !== "";

  async function advance(event?: FormEvent) {
    event?.preventDefault();
    if (step === 1) {
      if (!nameGiven) return;
      setError("");
      setStep(2);
      return;
    }
    if (!descriptionGiven || busy) return;
    setBusy(true);
    setError("");
    try {
      await createWorkspace(companyName, description);
      try {
        localStorage.setItem(ONBOARDED_KEY, "true");
      } catch {
        /* informational marker only */
      }
      navigate("/");
    } catch (e) {
      setError(errorText(e, "Could not create your workspace. Please try again or contact support."));
    } finally {
      setBusy(false);
    }
  }

  const inputClass =
    "w-full rounded-lg border border-line bg-surface px-3 py-2.5 text-sm text-ink placeholder:text-muted/70 outline-none transition-colors focus:border-accent focus:ring-2 focus:ring-accent/20 focus-visible:outline-none";

  return (
    <BrandedPage wide>
      <form onSubmit={advance} className={cardClass}>
        {step === 1 ? (
          <>
            <h2 className="text-lg font-semibold text-ink">What's your company name?</h2>
            <p className="mt-0.5 text-sm text-muted">We'll create your organization and workspace</p>
            <input
              key="company"
              type="text"
              aria-label="Company name"
              value={companyName}
              onChange={(e) => setCompanyName(e.target.value)}
              placeholder="Acme Corp"
              autoFocus
              className={`mt-5 ${inputClass}`}
            />
            <button type="submit" disabled={!nameGiven} className={`mt-4 ${primaryButtonClass}`}>
              Continue
              <ArrowRight aria-hidden className="size-4" />
            </button>
          </>
        ) : (
          <>
            <h2 className="text-lg font-semibold text-ink">Tell me what your company does</h2>
            <p className="mt-0.5 text-sm text-muted">This helps Velmora understand your business context</p>
            <textarea
              key="description"
              aria-label="What your company does"
              value={description}
              onChange={(e) => setDescription(e.target.value)}
              placeholder="We manufacture widgets and sell them online..."
              autoFocus
              className={`mt-5 h-32 resize-none ${inputClass}`}
            />
            <button type="submit" disabled={!descriptionGiven || busy} className={`mt-4 ${primaryButtonClass}`}>
              {busy ? "Creating..." : "Get Started"}
              <ArrowRight aria-hidden className="size-4" />
            </button>
          </>
        )}
        {error && (
          <div role="alert" className="mt-4 flex gap-2 rounded-lg border border-danger/30 bg-danger-soft px-3 py-2.5 text-sm text-danger">
            <TriangleAlert aria-hidden className="mt-0.5 size-4 shrink-0" />
            <span>{error}</span>
          </div>
        )}
        <div className="mt-6 flex gap-1.5" aria-hidden>
          <span className="h-1 flex-1 rounded-full bg-accent" />
          <span className={`h-1 flex-1 rounded-full ${step >= 2 ? "bg-accent" : "bg-surface-2"}`} />
        </div>
      </form>
    </BrandedPage>
  );
}
