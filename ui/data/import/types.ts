/**
 * The integrations registry (the setting "integrations_config") and the stored rows of the
 * collection "integration_data". The field names are read by the service's sync jobs too, so they
 * are a stored format: spelled exactly, and fields this client does not know are carried along.
 */

export interface EndpointRecord {
  id: string;
  label?: string;
  dataUrl?: string;
  method?: string;
  /** Always written empty by this client and never edited. */
  headers?: unknown[];
  dataType?: string;
  responsePath?: string;
  lastSyncAt?: string;
  lastSyncStatus?: string;
  lastSyncMessage?: string;
  [field: string]: unknown;
}

export interface IntegrationRecord {
  id: string;
  name?: string;
  /** "sage", "sap", "google_sheets", "custom"; "csv" or "excel" for file imports. */
  type?: string;
  grantType?: string;
  tokenUrl?: string;
  clientId?: string;
  clientSecret?: string;
  apiKey?: string;
  username?: string;
  password?: string;
  scope?: string;
  endpoints?: EndpointRecord[];
  enabled?: boolean;
  /** Absent counts as true. */
  ai_feed_enabled?: boolean;
  /** Absent counts as true. */
  push_to_knowledge?: boolean;
  ai_objective?: string;
  ai_instruction?: string;
  lastSyncAt?: string;
  lastSyncStatus?: string;
  lastKbSyncAt?: string;
  lastKbSyncStatus?: string;
  lastKbSyncMessage?: string;
  [field: string]: unknown;
}

/** The attributes of one "integration_data" document as this client writes them (all text). */
export interface IntegrationDataRow {
  integration_id: string;
  endpoint_id: string;
  source_type: string;
  data_type: string;
  organisation_id: string;
  raw_data: string;
  record_key: string;
  label: string;
  synced_at: string;
}

export type DataSourceCategory = "file" | "connected" | "dataset" | "knowledge";

export interface DataSource {
  id: string;
  name: string;
  category: DataSourceCategory;
  format: string;
  structured: boolean;
  status: string;
  recordCount: number;
  aiFeedEnabled: boolean;
  aiKnowledge?: boolean;
  integrationId?: string;
  endpointId?: string;
  dataType?: string;
  lastSyncedAt?: string;
}

export interface KnowledgeBase {
  id: string;
  name: string;
  datasetId: string;
}

export interface ImportResult {
  integrationId: string;
  sourceName: string;
  rowCount: number;
  storedRows: number;
  headers: string[];
}

export interface KnowledgeUploadResult {
  documentId: string;
  datasetId: string;
  sourceName: string;
}

/** Stored rows counted per "{integration id}::{endpoint id}". */
export interface RowGroup {
  count: number;
  syncedAt: string;
}
