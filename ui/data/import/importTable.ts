import { ID } from "../../services/appwrite";
import { lookupWorkspace } from "../../services/identity";
import { isTabularFileName, isWorkbookFileName, stripExtension } from "../table/fileNames";
import { readTableHead } from "../table/tableHead";
import type { TableFile } from "../table/types";
import { loadIntegrationRegistry, saveIntegrationRegistry } from "./registry";
import { storeRowsInOrder } from "./rowWrites";
import { storeRowWithRetry } from "./storedRows";
import type { ImportResult, IntegrationDataRow, IntegrationRecord } from "./types";

/** At most this many data rows of one file are stored; a longer table also gets a summary. */
export const STORED_ROW_LIMIT = 300;

/**
 * Imports a CSV or workbook as a data source: a registry entry first, then up to 300 row
 * documents (a few at a time, started in table order), then a summary when rows were left out.
 * A failure ends the import with its message; what was written before it stays.
 */
export async function importTableAsSource(
  file: TableFile,
  aiFeedEnabled: boolean,
  pushToKnowledge = false,
): Promise<ImportResult> {
  if (!isTabularFileName(file.name)) throw new Error("Only CSV and Excel files can be imported as data sources.");
  const workspace = await lookupWorkspace();
  if (!workspace || !workspace.userId) throw new Error("You need to be signed in to upload data.");
  if (!workspace.organisationId) throw new Error("Your workspace is not ready yet. Finish onboarding first.");

  // Only the stored rows are held; the count of the rest comes from the file's profile, or a count.
  const table = await readTableHead(file, STORED_ROW_LIMIT);
  if (table.headers.length === 0) throw new Error("The file has no header row.");
  if (table.rowCount === 0) throw new Error("The file has no data rows.");

  const sourceName = stripExtension(file.name);
  const type = isWorkbookFileName(file.name) ? "excel" : "csv";
  const integrationId = `file_${ID.unique()}`;
  const entry: IntegrationRecord = {
    id: integrationId,
    name: sourceName,
    type,
    grantType: "client_credentials",
    tokenUrl: "",
    clientId: "",
    clientSecret: "",
    apiKey: "",
    username: "",
    password: "",
    scope: "",
    endpoints: [],
    enabled: true,
    ai_feed_enabled: aiFeedEnabled,
    push_to_knowledge: pushToKnowledge,
    lastSyncAt: new Date().toISOString(),
    lastSyncStatus: "success",
  };
  // Read strictly: after a failed read, writing back would replace the registry by this entry alone.
  const registry = await loadIntegrationRegistry(workspace, true);
  await saveIntegrationRegistry(workspace, [entry, ...registry.filter((record) => record.id !== integrationId)]);

  const endpointId = `${type}_${file.name}`;
  const total = table.rowCount;
  const stored = Math.min(total, STORED_ROW_LIMIT);
  const row = (recordKey: string, label: string, raw: object): IntegrationDataRow => ({
    integration_id: integrationId,
    endpoint_id: endpointId,
    source_type: type,
    data_type: sourceName,
    organisation_id: workspace.organisationId,
    raw_data: JSON.stringify(raw),
    record_key: recordKey,
    label,
    synced_at: new Date().toISOString(),
  });

  await storeRowsInOrder(stored, (i) => {
    const raw: Record<string, unknown> = {};
    for (const header of table.headers) raw[header] = table.rows[i][header] ?? "";
    raw._rowIndex = i;
    raw._totalRows = total;
    return row(`${endpointId}_row_${i}_${Date.now()}`, `${sourceName} - Row ${i + 1}`, raw);
  });
  if (total > STORED_ROW_LIMIT) {
    const summary = {
      headers: table.headers,
      totalRows: total,
      storedRows: stored,
      truncated: true,
      note: `Truncated. Showing ${stored} of ${total} rows.`,
    };
    await storeRowWithRetry(row(`${endpointId}_summary_${Date.now()}`, `${sourceName} - Summary (${total} total rows)`, summary));
  }
  return { integrationId, sourceName, rowCount: total, storedRows: stored, headers: table.headers };
}

/** The name the chat calls it by. */
export const importTableAsDataSource = importTableAsSource;
