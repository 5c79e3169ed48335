import { X } from "lucide-react";
import { Button, Checkbox, IconButton, SelectField, TextField } from "../../components";
import type { EndpointRecord, IntegrationRecord } from "../import/types";
import { GRANT_TYPES, grantTypeOf, INTEGRATION_PROVIDERS, newEndpointRecord } from "./integrationRules";

const METHODS = [
  { value: "GET", label: "GET" },
  { value: "POST", label: "POST" },
];

/** The editor of one integration; every change goes to `onChange` as a new record. */
export function IntegrationEditor({
  record,
  isListed,
  saving,
  onChange,
  onSave,
  onClose,
}: {
  record: IntegrationRecord;
  isListed: boolean;
  saving: boolean;
  onChange: (record: IntegrationRecord) => void;
  onSave: () => void;
  onClose: () => void;
}) {
  const set = (fields: Partial<IntegrationRecord>) => onChange({ ...record, ...fields });
  const endpoints = record.endpoints ?? [];
  const setEndpoint = (index: number, fields: Partial<EndpointRecord>) =>
    set({ endpoints: endpoints.map((endpoint, i) => (i === index ? { ...endpoint, ...fields } : endpoint)) });
  const text = (key: keyof IntegrationRecord) => (typeof record[key] === "string" ? (record[key] as string) : "");

  return (
    <section aria-label="Integration editor" className="flex flex-col gap-4 rounded-xl border border-line bg-surface p-4">
      <div className="flex items-center justify-between">
        <h2 className="font-semibold text-ink">{isListed ? "Edit integration" : "New integration"}</h2>
        <IconButton icon={X} label="Close" variant="ghost" onClick={onClose} />
      </div>
      <div className="grid gap-3 md:grid-cols-2">
        <TextField label="Name" value={text("name")} placeholder="e.g. Sage Production" onChange={(name) => set({ name })} />
        <SelectField
          label="Type"
          value={text("type")}
          options={INTEGRATION_PROVIDERS}
          onChange={(type) => set({ type, grantType: grantTypeOf(type) ?? record.grantType })}
        />
        <SelectField label="Grant type" value={text("grantType")} options={GRANT_TYPES} onChange={(grantType) => set({ grantType })} />
        <TextField label="Token URL" value={text("tokenUrl")} placeholder="https://api.example.com/oauth/token" onChange={(tokenUrl) => set({ tokenUrl })} />
        <TextField label="Client ID" value={text("clientId")} autoComplete="off" onChange={(clientId) => set({ clientId })} />
        <TextField label="Client secret" type="password" value={text("clientSecret")} onChange={(clientSecret) => set({ clientSecret })} />
        <TextField label="Username" value={text("username")} autoComplete="off" onChange={(username) => set({ username })} />
        <TextField label="Password" type="password" value={text("password")} onChange={(password) => set({ password })} />
        <TextField label="API key" type="password" value={text("apiKey")} onChange={(apiKey) => set({ apiKey })} />
        <TextField label="Scope" value={text("scope")} onChange={(scope) => set({ scope })} />
      </div>
      <TextField
        label="AI objective (what the agent should use this data for)"
        value={text("ai_objective")}
        placeholder="e.g. Track sales orders and revenue"
        onChange={(ai_objective) => set({ ai_objective })}
      />
      <div className="flex flex-col gap-2">
        <div className="flex items-center justify-between">
          <h3 className="text-sm font-semibold text-ink">Endpoints</h3>
          <Button onClick={() => set({ endpoints: [...endpoints, newEndpointRecord()] })}>Add endpoint</Button>
        </div>
        {endpoints.length === 0 && <p className="text-sm text-muted">No endpoints yet. Add at least one to sync data.</p>}
        {endpoints.map((endpoint, index) => (
          <div key={endpoint.id} data-testid="endpoint-editor" className="grid gap-2 rounded-lg border border-line p-3 md:grid-cols-3">
            <TextField label="Label" value={endpoint.label ?? ""} placeholder="e.g. Sales orders" onChange={(label) => setEndpoint(index, { label })} />
            <TextField label="Data URL" value={endpoint.dataUrl ?? ""} placeholder="https://api.example.com/v1/orders" onChange={(dataUrl) => setEndpoint(index, { dataUrl })} />
            <SelectField label="Method" value={endpoint.method ?? "POST"} options={METHODS} onChange={(method) => setEndpoint(index, { method })} />
            <TextField label="Data type" value={endpoint.dataType ?? ""} placeholder="orders" onChange={(dataType) => setEndpoint(index, { dataType })} />
            <TextField label="Response path" value={endpoint.responsePath ?? ""} placeholder="data" onChange={(responsePath) => setEndpoint(index, { responsePath })} />
            <div className="flex items-end">
              <Button variant="ghost" onClick={() => set({ endpoints: endpoints.filter((_, i) => i !== index) })}>
                Remove
              </Button>
            </div>
          </div>
        ))}
      </div>
      <div className="flex flex-col gap-2">
        <Checkbox label="Enabled (the agent may query this integration)" checked={record.enabled === true} onChange={(enabled) => set({ enabled })} />
        <Checkbox label="Show in AI Feed" checked={record.ai_feed_enabled !== false} onChange={(on) => set({ ai_feed_enabled: on })} />
        <Checkbox
          label="Push synced records to the knowledge base"
          checked={record.push_to_knowledge !== false}
          onChange={(on) => set({ push_to_knowledge: on })}
        />
      </div>
      <div className="flex gap-2">
        <Button variant="primary" busy={saving} onClick={onSave}>
          Save
        </Button>
        <Button onClick={onClose}>Cancel</Button>
      </div>
    </section>
  );
}
