import { Bot, CheckCircle2, RefreshCw, Save, ShieldCheck, XCircle } from "lucide-react";
import { Button } from "../components";
import { API_URL } from "../services/api";
import { stepFieldValue } from "./agentSettings";
import { auditFailed, auditTime, auditTitle } from "./audit";
import { Section, hintClass, inputClass, labelClass } from "./parts";
import type { SettingsState } from "./useSettings";

export { KeysSection } from "./KeysSection";

export function AgentSection({ s }: { s: SettingsState }) {
  const { organisationId, agentPreferences, agentSettings, feedEnabled, userId } = s.data;
  return (
    <Section title="Agent & AI Feed" icon={Bot}>
      <label className={labelClass}>
        Default chat mode
        <select
          className={inputClass}
          value={agentPreferences.defaultMode}
          onChange={(e) => s.update({ agentPreferences: { ...agentPreferences, defaultMode: e.target.value as "agent" | "chat" } })}
        >
          <option value="agent">Agent — multi-step investigation</option>
          <option value="chat">Chat — single-pass answer</option>
        </select>
      </label>
      <p className={hintClass}>Token usage and response time are always shown under agent answers.</p>
      <label className={labelClass}>
        Maximum investigation steps
        <input
          type="number"
          min={1}
          max={12}
          disabled={!organisationId}
          className={inputClass}
          value={agentSettings.maxIterations}
          onChange={(e) => s.update({ agentSettings: { maxIterations: stepFieldValue(e.target.value) } })}
        />
      </label>
      <p className={hintClass}>
        How many tool/reasoning loops the agent may run per turn (1–12). Higher values allow deeper investigations but use more tokens.
      </p>
      <label className="flex items-center gap-2 text-sm text-ink">
        <input
          type="checkbox"
          disabled={!organisationId}
          checked={feedEnabled}
          onChange={(e) => s.update({ feedEnabled: e.target.checked })}
        />
        Daily AI Feed refresh
      </label>
      <p className={hintClass}>
        When off, automated daily generation stops for this workspace. The manual Generate button in AI Feed still works.
      </p>
      <div>
        <Button icon={Save} busy={s.busy === "agent"} disabled={!userId} onClick={() => void s.saveAgent()}>
          Save agent settings
        </Button>
      </div>
      {!organisationId && <p className={hintClass}>Workspace-scoped settings (steps, AI Feed) require a linked workspace.</p>}
    </Section>
  );
}

export function DiagnosticsSection({ s }: { s: SettingsState }) {
  const result = s.connection;
  return (
    <Section title="Diagnostics" icon={ShieldCheck}>
      <p className="text-sm text-ink">
        API base: <span className="font-mono">{API_URL}</span>
      </p>
      <p className="text-sm text-ink">Frontend build: {new Date(__BUILD_TIME__).toLocaleString()}</p>
      <div>
        <Button icon={RefreshCw} busy={s.busy === "connection"} onClick={() => void s.testConnection()}>
          Test API connection
        </Button>
      </div>
      {result && (
        <div
          data-testid="connection-result"
          data-ok={result.ok}
          className={`flex items-start gap-2 rounded-md border px-3 py-2 text-sm ${result.ok ? "border-ok/30 bg-ok-soft text-ok" : "border-danger/30 bg-danger-soft text-danger"}`}
        >
          {result.ok ? <CheckCircle2 aria-hidden className="mt-0.5 size-4 shrink-0" /> : <XCircle aria-hidden className="mt-0.5 size-4 shrink-0" />}
          <div>
            <p>{result.text}</p>
            <p className="text-xs opacity-80">{result.at}</p>
          </div>
        </div>
      )}
    </Section>
  );
}

export function AuditSection({ s }: { s: SettingsState }) {
  const entries = s.data.audit;
  const loading = s.busy === "audit";
  return (
    <Section
      title="Agent action log"
      actions={
        <button
          type="button"
          disabled={loading}
          onClick={() => void s.refreshAudit()}
          className="inline-flex items-center gap-1.5 rounded-md border border-line px-2.5 py-1 text-xs text-ink hover:bg-surface-2 disabled:opacity-60"
        >
          <RefreshCw aria-hidden className={`size-3.5 ${loading ? "animate-spin" : ""}`} /> Refresh
        </button>
      }
    >
      <p className={hintClass}>Recent imports, knowledge indexing, integration syncs, and report changes. Secret values are redacted.</p>
      {entries.length === 0 ? (
        <p className="text-sm text-muted">No agent actions recorded yet.</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {entries.map((e, i) => (
            <li key={e.id ?? i} data-testid="audit-entry" className="flex items-start justify-between gap-3 rounded-md border border-line px-3 py-2">
              <div className="min-w-0">
                <p className="text-sm font-semibold text-ink">{auditTitle(e)}</p>
                <p className="text-xs text-muted">{e.summary || "Completed"}</p>
              </div>
              <div className="flex shrink-0 flex-col items-end gap-1">
                <span
                  className={`rounded-full px-2 py-0.5 text-[10px] font-semibold ${auditFailed(e) ? "bg-danger-soft text-danger" : "bg-ok-soft text-ok"}`}
                >
                  {e.status || "completed"}
                </span>
                {auditTime(e) && <span className="text-[10px] text-muted">{auditTime(e)}</span>}
              </div>
            </li>
          ))}
        </ul>
      )}
    </Section>
  );
}
