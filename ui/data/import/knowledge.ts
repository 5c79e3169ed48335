import { readFileAsBase64 } from "../../chat/stream/attachments";
import { apiPost } from "../../services/api";
import { appwriteDatabases, Query } from "../../services/appwrite";
import { DATABASE_ID } from "../../services/config";
import { AGENT_KNOWLEDGE_PATH } from "../../services/contract";
import { lookupWorkspace } from "../../services/identity";
import type { KnowledgeBase, KnowledgeUploadResult } from "./types";

const AI_SETTINGS_COLLECTION = "llm_user_settings";

type Doc = Record<string, unknown>;

async function aiSettingsOf(userId: string, limit: number): Promise<Doc[]> {
  const answer = await appwriteDatabases.listDocuments({
    databaseId: DATABASE_ID,
    collectionId: AI_SETTINGS_COLLECTION,
    queries: [Query.equal("userId", userId), Query.limit(limit)],
  });
  return answer.documents as unknown as Doc[];
}

const text = (value: unknown): string => (typeof value === "string" ? value : value == null ? "" : String(value));

/** The user's knowledge bases: AI settings documents that name a dataset. Never fails. */
export async function listKnowledgeBases(): Promise<KnowledgeBase[]> {
  try {
    const workspace = await lookupWorkspace();
    if (!workspace) return [];
    return (await aiSettingsOf(workspace.userId, 50))
      .filter((doc) => text(doc.datasetId) !== "")
      .map((doc) => ({ id: text(doc.$id), name: text(doc.name) || text(doc.datasetId), datasetId: text(doc.datasetId) }));
  } catch {
    return [];
  }
}

/** Sends one file, of any kind, to the user's knowledge dataset. */
export async function uploadKnowledgeDocument(file: File): Promise<KnowledgeUploadResult> {
  const workspace = await lookupWorkspace();
  if (!workspace || !workspace.userId) throw new Error("You need to be signed in to upload knowledge.");
  if (!workspace.organisationId) throw new Error("Your workspace is not ready yet. Finish onboarding first.");

  let datasetId = "";
  try {
    const [doc] = await aiSettingsOf(workspace.userId, 1);
    datasetId = text(doc?.datasetId) || text(doc?.dataset_id);
  } catch {
    datasetId = "";
  }
  if (!datasetId) {
    throw new Error("No knowledge dataset is configured for this account. Set one up in the portal AI settings first.");
  }

  const answer = await apiPost<{ id?: unknown; document?: { id?: unknown } } | null>(AGENT_KNOWLEDGE_PATH, {
    action: "uploadDocument",
    datasetId,
    fileName: file.name,
    mimeType: file.type || "application/octet-stream",
    base64: await readFileAsBase64(file),
  });
  const documentId = text(answer?.document?.id) || text(answer?.id);
  if (!documentId) throw new Error("Dify accepted the upload but returned no document id.");
  return { documentId, datasetId, sourceName: file.name };
}
