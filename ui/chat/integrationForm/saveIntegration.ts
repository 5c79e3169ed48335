import type { IntegrationRecord } from "../../data";

/** What the agent proposed; every field optional, credentials never read from it. */
export interface IntegrationProposal {
  name?: string;
  type?: string;
  grantType?: string;
  tokenUrl?: string;
  scope?: string;
  endpointLabel?: string;
  dataUrl?: string;
  method?: string;
  dataType?: string;
  responsePath?: string;
}

export interface IntegrationForm {
  name: string;
  type: string;
  grantType: string;
  tokenUrl: string;
  scope: string;
  endpointLabel: string;
  dataUrl: string;
  method: string;
  dataType: string;
  responsePath: string;
  clientId: string;
  clientSecret: string;
  apiKey: string;
  username: string;
  password: string;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

export function initialForm(proposal: unknown): IntegrationForm {
  const p = (proposal && typeof proposal === "object" ? proposal : {}) as Record<string, unknown>;
  return {
    name: text(p.name),
    type: text(p.type) || "custom",
    grantType: text(p.grantType) || "client_credentials",
    tokenUrl: text(p.tokenUrl),
    scope: text(p.scope),
    endpointLabel: text(p.endpointLabel),
    dataUrl: text(p.dataUrl),
    method: text(p.method) || "GET",
    dataType: text(p.dataType),
    responsePath: text(p.responsePath) || "data",
    clientId: "",
    clientSecret: "",
    apiKey: "",
    username: "",
    password: "",
  };
}

export function newIntegrationId(now = Date.now(), random = Math.random): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const r = Array.from({ length: 6 }, () => Math.floor(random() * 36).toString(36)).join("");
  return `agent_${now}_${r}`;
}

/** The registry record the form saves: one endpoint, enabled, every credential field as typed. */
export function integrationRecord(form: IntegrationForm, id: string): IntegrationRecord {
  const name = form.name.trim();
  return {
    id,
    name,
    type: form.type,
    grantType: form.grantType,
    tokenUrl: form.tokenUrl.trim(),
    clientId: form.clientId.trim(),
    clientSecret: form.clientSecret,
    apiKey: form.apiKey,
    username: form.username.trim(),
    password: form.password,
    scope: form.scope.trim(),
    endpoints: [
      {
        id: `endpoint_${id}`,
        label: form.endpointLabel.trim() || name,
        dataUrl: form.dataUrl.trim(),
        method: form.method,
        headers: [],
        dataType: form.dataType.trim(),
        responsePath: form.responsePath.trim() || "data",
      },
    ],
    enabled: true,
    ai_feed_enabled: true,
    push_to_knowledge: true,
    ai_objective: "",
    ai_instruction: "",
  };
}

export interface RegistryAccess {
  workspace(): Promise<{ userId: string; organisationId: string } | null>;
  /** Reads strictly: a registry that could not be read is never replaced. */
  load(workspace: { userId: string; organisationId: string }): Promise<IntegrationRecord[]>;
  save(workspace: { userId: string; organisationId: string }, list: IntegrationRecord[]): Promise<void>;
  audit(action: string, resource: string, summary: string): Promise<unknown>;
}

export function formError(form: IntegrationForm): string {
  if (!form.name.trim()) return "Enter a name for this integration.";
  if (!form.dataUrl.trim()) return "Enter the endpoint URL to connect.";
  return "";
}

/** Writes the new record first in the registry; returns the saved name. */
export async function saveIntegration(form: IntegrationForm, access: RegistryAccess, id = newIntegrationId()): Promise<string> {
  const workspace = await access.workspace();
  if (!workspace?.userId) throw new Error("You need to be signed in to save an integration.");
  const registry = await access.load(workspace);
  const record = integrationRecord(form, id);
  await access.save(workspace, [record, ...registry]);
  const name = record.name ?? "";
  await access.audit("integration.config_save", name, "Integration configuration saved through secure chat setup").catch(() => {});
  return name;
}
