import type { KnowledgeDocument } from "./sourceRules";

export const PAGE_SIZE = 10;

const nameOf = (doc: KnowledgeDocument): string => (typeof doc.name === "string" ? doc.name : "");

export function visibleDocuments(documents: KnowledgeDocument[], search: string): KnowledgeDocument[] {
  const needle = search.trim().toLowerCase();
  return documents.filter((doc) => nameOf(doc).toLowerCase().includes(needle));
}

export const pageCount = (visible: number): number => Math.max(1, Math.ceil(visible / PAGE_SIZE));

export const pageOf = <T>(visible: T[], page: number): T[] => visible.slice(PAGE_SIZE * (page - 1), PAGE_SIZE * page);

export function countLine(visible: number, searching: boolean): string {
  return `${visible} ${visible === 1 ? "document" : "documents"}${searching ? " found" : " in this knowledge base"}`;
}

/** "indexed", or "indexed · 12,345 words" when the service counted the words. */
export function documentLine(doc: KnowledgeDocument): string {
  const status = typeof doc.indexing_status === "string" && doc.indexing_status ? doc.indexing_status : "indexed";
  return typeof doc.word_count === "number" ? `${status} · ${doc.word_count.toLocaleString()} words` : status;
}

/** The stored preference: on unless it says `ai_feed_enabled: false`. */
export function feedPreferenceOf(value: unknown): boolean {
  let parsed = value;
  if (typeof parsed === "string") {
    try {
      parsed = JSON.parse(parsed);
    } catch {
      return true;
    }
  }
  return !(parsed && typeof parsed === "object" && (parsed as { ai_feed_enabled?: unknown }).ai_feed_enabled === false);
}

export function knowledgeHandoverPath(files: { name: string }[]): string {
  const question =
    files.length === 0
      ? "Help me add a document to my knowledge base"
      : `Summarise ${files.map((file) => file.name).join(", ")} and highlight what stands out.`;
  return `/?intent=knowledge&q=${encodeURIComponent(question)}`;
}
