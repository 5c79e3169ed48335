import { CreditCard, ExternalLink, Save, User } from "lucide-react";
import { Button } from "../components";
import { PORTAL_URL } from "../services/config";
import { Section, hintClass, inputClass, labelClass } from "./parts";
import { DESCRIPTION_LIMIT } from "./settingsModel";
import type { SettingsState } from "./useSettings";

const titleCase = (s: string) => s.replace(/\b\w/g, (c) => c.toUpperCase());
const grouped = (n: unknown) => Number(n ?? 0).toLocaleString();

export function ProfileSection({ s }: { s: SettingsState }) {
  return (
    <Section title="Profile" icon={User}>
      <label className={labelClass}>
        Display name
        <input className={inputClass} value={s.data.displayName} onChange={(e) => s.update({ displayName: e.target.value })} />
      </label>
      <label className={labelClass}>
        Email
        <input className={`${inputClass} opacity-60`} value={s.data.email} readOnly />
      </label>
      <div>
        <Button icon={Save} busy={s.busy === "profile"} onClick={() => void s.saveProfile()}>
          Save profile
        </Button>
      </div>
    </Section>
  );
}

export function PlanSection({ s }: { s: SettingsState }) {
  const usage = s.data.usage;
  const plan = String(usage?.accountType || "free");
  const pct = Number(usage?.percentage ?? 0);
  const bar = usage?.throttled || pct >= 90 ? "bg-danger" : pct >= 70 ? "bg-warn" : "bg-accent";
  return (
    <Section title="Plan & billing" icon={CreditCard}>
      <p className="text-sm font-medium text-ink" data-testid="plan-line">
        {titleCase(`${plan} plan`)}
      </p>
      <p className="text-sm text-muted">
        {usage
          ? `${grouped(usage.tokensUsed)} of ${grouped(usage.tokenLimit)} AI credits used this month (${usage.percentage}%)`
          : "View your plan, AI usage and invoices in the portal."}
      </p>
      {usage && (
        <div
          role="progressbar"
          aria-label="Monthly AI credit usage"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={pct}
          className="h-2 w-full overflow-hidden rounded-full bg-surface-2"
        >
          <div className={`h-full ${bar}`} data-testid="usage-bar" style={{ width: `${Math.min(100, Math.max(0, pct))}%` }} />
        </div>
      )}
      <a
        href={`${PORTAL_URL}/account`}
        target="_blank"
        rel="noopener noreferrer"
        className="inline-flex w-fit items-center gap-2 rounded-lg border border-line px-3 py-2 text-sm font-medium text-ink hover:bg-surface-2"
      >
        <ExternalLink aria-hidden className="size-4" /> {plan.toLowerCase() === "free" ? "Upgrade plan" : "Manage plan"}
      </a>
      <p className={hintClass}>
        Plan changes, payment methods and invoices are handled securely in the Velmora portal. Agent mode is available on paid plans.
      </p>
    </Section>
  );
}

export function WorkspaceSection({ s }: { s: SettingsState }) {
  const { organisationId, workspaceName, description } = s.data;
  const busy = s.busy === "workspace";
  if (!organisationId)
    return (
      <Section title="Workspace">
        <p className="text-sm text-muted">
          No workspace is linked to this account.{" "}
          <a href={PORTAL_URL} target="_blank" rel="noopener noreferrer" className="inline-flex items-center gap-1 text-accent">
            Finish setup in the portal <ExternalLink aria-hidden className="size-3.5" />
          </a>
        </p>
      </Section>
    );
  return (
    <Section title="Workspace">
      <label className={labelClass}>
        Workspace name
        <input className={inputClass} value={workspaceName} onChange={(e) => s.update({ workspaceName: e.target.value })} />
      </label>
      <p className={hintClass}>
        ID: <span className="font-mono">{organisationId}</span>
      </p>
      <div>
        <Button icon={Save} busy={busy} disabled={!workspaceName.trim()} onClick={() => void s.saveWorkspace()}>
          Save workspace
        </Button>
      </div>
      <label className={labelClass}>
        What does your business do?
        <textarea
          rows={4}
          maxLength={DESCRIPTION_LIMIT}
          className={`${inputClass} resize-y`}
          placeholder="Describe your products/services, customers, key operations, and what you want Velmora to monitor."
          value={description}
          onChange={(e) => s.update({ description: e.target.value.slice(0, DESCRIPTION_LIMIT) })}
        />
      </label>
      <p className={hintClass}>Used as background for relevant prompts and analysis; it is not treated as evidence for factual answers.</p>
      <div>
        <Button variant="secondary" icon={Save} busy={busy} onClick={() => void s.saveContext()}>
          Save business context
        </Button>
      </div>
    </Section>
  );
}
