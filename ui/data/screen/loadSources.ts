import { apiPost } from "../../services/api";
import { AGENT_KNOWLEDGE_PATH } from "../../services/contract";
import { listKnowledgeBases } from "../import/knowledge";
import { listDataSources } from "../import/sources";
import type { DataSource } from "../import/types";
import { mergeKnowledge, type KnowledgeDocument } from "./sourceRules";

export const MAX_DOCUMENTS = 100;

/** The documents of one knowledge dataset, at most 100. Failures are passed on. */
export async function listKnowledgeDocuments(datasetId: string): Promise<KnowledgeDocument[]> {
  const answer = await apiPost<{ data?: unknown } | null>(AGENT_KNOWLEDGE_PATH, {
    action: "listDocuments",
    datasetId,
    maxDocuments: MAX_DOCUMENTS,
  });
  return Array.isArray(answer?.data) ? (answer.data as KnowledgeDocument[]) : [];
}

/** Every source the Data screen lists; a knowledge base whose documents cannot be listed is left out. */
export async function loadDataScreenSources(): Promise<DataSource[]> {
  const [sources, bases] = await Promise.all([listDataSources(), listKnowledgeBases()]);
  const listed: { name: string; documents: KnowledgeDocument[] }[] = [];
  // One base after another: each may answer with up to 100 documents.
  for (const base of bases) {
    try {
      listed.push({ name: base.name, documents: await listKnowledgeDocuments(base.datasetId) });
    } catch {
      /* skipped without a message */
    }
  }
  return mergeKnowledge(sources, listed);
}
