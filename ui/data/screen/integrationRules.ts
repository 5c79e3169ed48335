import type { EndpointRecord, IntegrationRecord } from "../import/types";

export const INTEGRATION_PROVIDERS = [
  { value: "sage", label: "Sage (Accounting / ERP)", grantType: "password" },
  { value: "sap", label: "SAP", grantType: "client_credentials" },
  { value: "google_sheets", label: "Google Sheets", grantType: "client_credentials" },
  { value: "custom", label: "Custom REST API", grantType: "client_credentials" },
] as const;

export const GRANT_TYPES = [
  { value: "client_credentials", label: "Client credentials" },
  { value: "password", label: "Password" },
] as const;

/** The grant a provider uses; choosing a provider sets it, the user may still change it. */
export const grantTypeOf = (type: string): string | undefined =>
  INTEGRATION_PROVIDERS.find((provider) => provider.value === type)?.grantType;

/** 8 random base-36 characters. */
export function shortRandomId(random: () => number = Math.random): string {
  let id = "";
  for (let i = 0; i < 8; i += 1) id += Math.floor(random() * 36).toString(36);
  return id;
}

export function newEndpointRecord(): EndpointRecord {
  return { id: shortRandomId(), label: "", dataUrl: "", method: "POST", headers: [], dataType: "", responsePath: "data" };
}

export function newIntegrationRecord(): IntegrationRecord {
  return {
    id: shortRandomId(),
    name: "",
    type: "custom",
    grantType: "client_credentials",
    tokenUrl: "",
    clientId: "",
    clientSecret: "",
    apiKey: "",
    username: "",
    password: "",
    scope: "",
    endpoints: [newEndpointRecord()],
    enabled: true,
    ai_feed_enabled: true,
    push_to_knowledge: true,
    ai_objective: "",
    ai_instruction: "",
  };
}

/** What "Save" stores: the name trimmed, endpoints without label and URL dropped, the rest as typed. */
export function savedRecord(edited: IntegrationRecord): IntegrationRecord {
  return {
    ...edited,
    name: (edited.name ?? "").trim(),
    endpoints: (edited.endpoints ?? []).filter(
      (endpoint) => (endpoint.label ?? "").trim() !== "" || (endpoint.dataUrl ?? "").trim() !== "",
    ),
  };
}

/** Replaces the record of the same id in place, or appends it at the end. */
export function placeRecord(list: IntegrationRecord[], record: IntegrationRecord): { list: IntegrationRecord[]; replaced: boolean } {
  const index = list.findIndex((item) => item.id === record.id);
  if (index < 0) return { list: [...list, record], replaced: false };
  return { list: list.map((item, i) => (i === index ? record : item)), replaced: true };
}

export interface ActionResult {
  ok: boolean;
  text: string;
}

type TestAnswer = { results?: { endpoint?: unknown; rows?: unknown; elapsedMs?: unknown }[] } | null | undefined;

export function testResultText(answer: TestAnswer): ActionResult {
  const results = Array.isArray(answer?.results) ? answer.results : [];
  if (results.length === 0) return { ok: true, text: "Connection verified." };
  const joined = results.map((r) => `${r.endpoint}: ${r.rows} sample rows, ${r.elapsedMs}ms`).join(" · ");
  return { ok: true, text: `Connection verified — ${joined}` };
}

export interface SyncAnswer {
  results?: { endpointId?: unknown; ok?: unknown; stored?: unknown; error?: unknown }[];
  syncedAt?: string;
}

/** The record after a fetch, and the line shown under its card. */
export function applyFetch(record: IntegrationRecord, answer: SyncAnswer | null | undefined, now: string): ActionResult & { record: IntegrationRecord } {
  const results = Array.isArray(answer?.results) ? answer.results : [];
  const failed = results.filter((result) => result.ok === false);
  const stored = results.reduce((sum, result) => sum + (typeof result.stored === "number" ? result.stored : 0), 0);
  const syncedAt = answer?.syncedAt;
  const endpoints = (record.endpoints ?? []).map((endpoint) => {
    const result = results.find((item) => item.endpointId === endpoint.id);
    if (!result) return endpoint;
    const updated: EndpointRecord = {
      ...endpoint,
      lastSyncStatus: result.ok === false ? "error" : "success",
      lastSyncMessage: typeof result.error === "string" && result.error ? result.error : `Stored ${typeof result.stored === "number" ? result.stored : 0} records`,
    };
    if (syncedAt) updated.lastSyncAt = syncedAt;
    else delete updated.lastSyncAt;
    return updated;
  });
  const next: IntegrationRecord = {
    ...record,
    lastSyncAt: syncedAt || now,
    lastSyncStatus: failed.length > 0 ? "error" : "success",
    endpoints,
  };
  const text =
    failed.length === 0
      ? `Fetched and stored ${stored} record(s).`
      : `Fetched and stored ${stored} record(s); ${failed.length} endpoint(s) failed: ${failed.map((r) => r.error).join("; ")}`;
  return { record: next, ok: failed.length === 0, text };
}

export interface KnowledgeSyncAnswer {
  created?: unknown;
  failed?: unknown;
  total?: unknown;
}

export function applyKnowledgeSync(
  record: IntegrationRecord,
  answer: KnowledgeSyncAnswer | null | undefined,
  now: string,
): ActionResult & { record: IntegrationRecord; summary: string } {
  const created = typeof answer?.created === "number" ? answer.created : 0;
  const failed = typeof answer?.failed === "number" ? answer.failed : 0;
  const total = typeof answer?.total === "number" ? answer.total : created + failed;
  const next: IntegrationRecord = { ...record, lastKbSyncAt: now, lastKbSyncStatus: failed === 0 ? "success" : "error" };
  if (failed !== 0) next.lastKbSyncMessage = `${failed} of ${total} failed`;
  else delete next.lastKbSyncMessage;
  return {
    record: next,
    ok: failed === 0,
    text:
      failed === 0
        ? `Synced ${created}/${total} records to the knowledge base.`
        : `Synced ${created}/${total} records to the knowledge base, ${failed} failed.`,
    summary: `Synced ${created}/${total} records to knowledge; ${failed} failed`,
  };
}

/** "{type} · {endpoints} · last synced {when}", the knowledge sync's time first. */
export function cardLine(record: IntegrationRecord): string {
  const count = (record.endpoints ?? []).length;
  const endpoints = count === 0 ? "No endpoints" : count === 1 ? "1 endpoint" : `${count} endpoints`;
  const stamp = record.lastKbSyncAt || record.lastSyncAt;
  let when = "never";
  if (stamp) {
    const time = new Date(stamp);
    when = Number.isNaN(time.getTime()) ? stamp : time.toLocaleString();
  }
  return `${record.type ?? ""} · ${endpoints} · last synced ${when}`;
}

export const endpointChip = (endpoint: EndpointRecord): string =>
  `${endpoint.label || endpoint.dataUrl || "endpoint"} · ${endpoint.method ?? ""}`;

export const CONNECT_QUESTION =
  "Help me connect a business integration. First ask which system I use and what data I want. Guide me through the required configuration without asking me to paste secrets into the conversation; use a secure credential entry step when needed.";
