import { lookupWorkspace } from "../../services/identity";
import { loadIntegrationRegistry } from "./registry";
import { countStoredRows } from "./storedRows";
import type { DataSource, IntegrationRecord, RowGroup } from "./types";

const FILE_TYPES = new Set(["csv", "excel"]);

/**
 * Registry records and counted row groups as one list: each record's entries in registry order,
 * then a "dataset" entry for each group no record accounts for (rows of a deleted integration,
 * or synced rows of an endpoint the registry no longer names).
 *
 * A record without endpoints (every file import) accounts for all of its groups: its entry
 * already counts them, and listing them again as datasets would show the same rows twice.
 */
export function mergeDataSources(registry: IntegrationRecord[], groups: Map<string, RowGroup>): DataSource[] {
  const sources: DataSource[] = [];
  const wholeRecords = new Set<string>();
  for (const record of registry) {
    const category = FILE_TYPES.has(record.type ?? "") ? "file" : "connected";
    const aiFeedEnabled = record.ai_feed_enabled !== false;
    const endpoints = Array.isArray(record.endpoints) ? record.endpoints : [];
    if (endpoints.length === 0) {
      wholeRecords.add(record.id);
      const own = groups.get(`${record.id}::`)?.count ?? 0;
      let recordCount = own;
      if (own <= 0) {
        recordCount = 0;
        for (const [key, group] of groups) if (key.startsWith(`${record.id}::`)) recordCount += group.count;
      }
      sources.push({
        id: `src:integration:${record.id}`,
        name: record.name || "Untitled source",
        category,
        format: record.type ? record.type.toUpperCase() : "CUSTOM",
        structured: true,
        status: record.enabled === false ? "disabled" : record.lastSyncStatus === "error" ? "error" : "ready",
        recordCount,
        aiFeedEnabled,
        integrationId: record.id,
        lastSyncedAt: record.lastSyncAt,
      });
      continue;
    }
    for (const endpoint of endpoints) {
      const group = groups.get(`${record.id}::${endpoint.id}`);
      sources.push({
        id: `src:integration:${record.id}:${endpoint.id}`,
        name: endpoint.label || record.name || "Untitled source",
        category,
        format: (endpoint.dataType || record.type || "CUSTOM").toUpperCase(),
        structured: true,
        status: endpoint.lastSyncStatus === "error" ? "error" : endpoint.lastSyncAt ? "ready" : "pending",
        recordCount: group?.count ?? 0,
        aiFeedEnabled,
        integrationId: record.id,
        endpointId: endpoint.id,
        dataType: endpoint.dataType,
        lastSyncedAt: endpoint.lastSyncAt || group?.syncedAt,
      });
    }
  }
  for (const [key, group] of groups) {
    const split = key.indexOf("::");
    const integrationId = key.slice(0, split);
    const endpointId = key.slice(split + 2);
    if (!integrationId || wholeRecords.has(integrationId)) continue;
    const covered = sources.some(
      (source) => source.integrationId === integrationId && (source.endpointId ?? "") === endpointId,
    );
    if (covered) continue;
    sources.push({
      id: `src:dataset:${key}`,
      name: endpointId || integrationId,
      category: "dataset",
      format: "DATASET",
      structured: true,
      status: "ready",
      recordCount: group.count,
      aiFeedEnabled: true,
      integrationId,
      endpointId,
      lastSyncedAt: group.syncedAt,
    });
  }
  return sources;
}

/** Every data source of the signed-in user's workspace; nobody signed in gives none. */
export async function listDataSources(): Promise<DataSource[]> {
  const workspace = await lookupWorkspace();
  if (!workspace) return [];
  const [registry, groups] = await Promise.all([loadIntegrationRegistry(workspace), countStoredRows(workspace)]);
  return mergeDataSources(Array.isArray(registry) ? registry : [], groups);
}
