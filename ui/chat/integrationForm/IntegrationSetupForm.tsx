import { Loader2, Lock } from "lucide-react";
import { useState, type ReactNode } from "react";
import { formError, initialForm, saveIntegration, type IntegrationForm, type RegistryAccess } from "./saveIntegration";

interface Props {
  question: string;
  proposal: unknown;
  access: RegistryAccess;
  onSaved(name: string): void;
}

const SYSTEMS = [
  ["custom", "Custom REST API"],
  ["sage", "Sage"],
  ["sap", "SAP"],
  ["google_sheets", "Google Sheets"],
] as const;
const AUTH = [
  ["client_credentials", "Client credentials"],
  ["password", "Username/password"],
] as const;

const inputClass = "w-full rounded-lg border border-line bg-surface px-2.5 py-1.5 text-sm text-ink";

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="block text-xs font-medium text-muted">
      {label}
      <div className="mt-1">{children}</div>
    </label>
  );
}

/** Credentials typed here go straight to the workspace's registry; the chat only learns the name. */
export function IntegrationSetupForm({ question, proposal, access, onSaved }: Props) {
  const [form, setForm] = useState<IntegrationForm>(() => initialForm(proposal));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const set = (key: keyof IntegrationForm) => (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value }));
  const text = (key: keyof IntegrationForm, label: string, placeholder = "", secret = false) => (
    <Field label={label}>
      <input
        className={inputClass}
        value={form[key]}
        onChange={set(key)}
        placeholder={placeholder}
        type={secret ? "password" : "text"}
        autoComplete={secret ? "new-password" : "off"}
      />
    </Field>
  );
  const options = (list: readonly (readonly [string, string])[], current: string) =>
    (list.some(([v]) => v === current) ? list : [[current, current] as const, ...list]).map(([v, l]) => (
      <option key={v} value={v}>
        {l}
      </option>
    ));

  const save = async () => {
    const invalid = formError(form);
    if (invalid) return setError(invalid);
    setSaving(true);
    setError("");
    try {
      onSaved(await saveIntegration(form, access));
    } catch (e) {
      setError((e as { message?: string })?.message || "Could not save integration configuration");
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="ml-11 rounded-xl border border-accent/30 bg-accent-soft p-4" data-testid="integration-form">
      <div className="flex items-center gap-2 text-sm font-semibold text-ink">
        <Lock size={14} aria-hidden="true" />
        Secure integration setup
      </div>
      <p className="mt-1 text-xs text-muted">
        {question} Credentials below are saved directly to workspace settings and are not sent back to chat.
      </p>
      <div className="mt-3 grid grid-cols-1 gap-3 sm:grid-cols-2">
        {text("name", "Integration name", "e.g. Sales API")}
        <Field label="System">
          <select className={inputClass} value={form.type} onChange={set("type")}>
            {options(SYSTEMS, form.type)}
          </select>
        </Field>
        {text("dataUrl", "Data endpoint URL", "https://api.example.com/v1/orders")}
        {text("endpointLabel", "Endpoint label", "Orders")}
        <Field label="HTTP method">
          <select className={inputClass} value={form.method} onChange={set("method")}>
            {options([["GET", "GET"], ["POST", "POST"]], form.method)}
          </select>
        </Field>
        {text("dataType", "Data type", "orders")}
        {text("responsePath", "Response path", "data")}
        <Field label="Authentication">
          <select className={inputClass} value={form.grantType} onChange={set("grantType")}>
            {options(AUTH, form.grantType)}
          </select>
        </Field>
        {form.grantType === "password" ? (
          <>
            {text("username", "Username")}
            {text("password", "Password", "", true)}
          </>
        ) : (
          <>
            {text("clientId", "Client ID")}
            {text("clientSecret", "Client secret", "", true)}
            {text("apiKey", "API key (if required)", "", true)}
          </>
        )}
        {text("tokenUrl", "Token URL (optional)", "https://auth.example.com/oauth/token")}
        {text("scope", "Scope (optional)")}
      </div>
      {error && <p className="mt-2 text-sm text-danger">{error}</p>}
      <button
        type="button"
        onClick={() => void save()}
        disabled={saving || !form.name.trim() || !form.dataUrl.trim()}
        className="mt-3 flex items-center gap-1.5 rounded-lg bg-accent px-3 py-1.5 text-sm font-medium text-accent-ink disabled:opacity-50"
      >
        {saving && <Loader2 size={14} className="animate-spin" aria-hidden="true" />}
        Save securely
      </button>
    </section>
  );
}
