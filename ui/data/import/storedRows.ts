import { appwriteDatabases, ID, Query } from "../../services/appwrite";
import { DATABASE_ID } from "../../services/config";
import type { Workspace } from "../../services/identity";
import type { IntegrationDataRow, RowGroup } from "./types";

export const STORED_ROWS_COLLECTION = "integration_data";
/** Only this many of the organisation's newest rows are counted. */
export const COUNTED_ROWS = 200;
export const ROW_ATTEMPTS = 6;
export const RETRY_WAIT_MS = 65_000;
export const RETRY_JITTER_MS = 5_000;

/** Rows counted per "{integration id}::{endpoint id}", groups in the order first met (newest first). */
export async function countStoredRows(workspace: Pick<Workspace, "organisationId">): Promise<Map<string, RowGroup>> {
  const groups = new Map<string, RowGroup>();
  if (!workspace.organisationId) return groups;
  let documents: Record<string, unknown>[];
  try {
    const answer = await appwriteDatabases.listDocuments({
      databaseId: DATABASE_ID,
      collectionId: STORED_ROWS_COLLECTION,
      queries: [
        Query.equal("organisation_id", workspace.organisationId),
        Query.limit(COUNTED_ROWS),
        Query.orderDesc("$createdAt"),
      ],
    });
    documents = answer.documents as unknown as Record<string, unknown>[];
  } catch {
    return groups;
  }
  const text = (value: unknown) => (typeof value === "string" ? value : value == null ? "" : String(value));
  for (const doc of documents) {
    const key = `${text(doc.integration_id)}::${text(doc.endpoint_id)}`;
    const group = groups.get(key);
    if (group) group.count += 1;
    else groups.set(key, { count: 1, syncedAt: text(doc.synced_at) || text(doc.$createdAt) });
  }
  return groups;
}

/** The backend's rate limit: Appwrite's code 429, or a message that says so. */
export function isRateLimited(error: unknown): boolean {
  const { code, message } = (error ?? {}) as { code?: unknown; message?: unknown };
  if (code === 429 || code === "429") return true;
  return typeof message === "string" && message.toLowerCase().includes("rate limit");
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Creates one row document. A rate-limited attempt waits 65 to 70 seconds (not growing) and tries
 * again, up to `attempts` in all; any other failure, or the last one, is passed on.
 * `onRateLimited` hears of each wait before it starts.
 */
export async function storeRowWithRetry(
  attributes: IntegrationDataRow,
  attempts = ROW_ATTEMPTS,
  onRateLimited?: () => void,
): Promise<void> {
  for (let attempt = 1; ; attempt += 1) {
    try {
      await appwriteDatabases.createDocument({
        databaseId: DATABASE_ID,
        collectionId: STORED_ROWS_COLLECTION,
        documentId: ID.unique(),
        data: { ...attributes },
      });
      return;
    } catch (error) {
      if (!isRateLimited(error) || attempt >= attempts) throw error;
      onRateLimited?.();
      await sleep(RETRY_WAIT_MS + Math.floor(Math.random() * RETRY_JITTER_MS));
    }
  }
}
