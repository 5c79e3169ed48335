import type { DataSource } from "../import/types";

export type SourceTab = "all" | "files" | "connected" | "datasets" | "knowledge";

export const SOURCE_TABS: readonly { tab: SourceTab; label: string }[] = [
  { tab: "all", label: "All" },
  { tab: "files", label: "Files" },
  { tab: "connected", label: "Connected" },
  { tab: "datasets", label: "Datasets" },
  { tab: "knowledge", label: "Knowledge" },
];

const CATEGORY_LABELS: Record<string, string> = {
  file: "File",
  connected: "Connected",
  dataset: "Dataset",
  knowledge: "Knowledge",
};

export const categoryLabel = (category: string): string => CATEGORY_LABELS[category] ?? category;

/** Whether a tab keeps an entry; "datasets" keeps anything with stored records, whatever its kind. */
export function tabKeeps(tab: SourceTab, source: DataSource): boolean {
  switch (tab) {
    case "files":
      return source.category === "file";
    case "connected":
      return source.category === "connected";
    case "datasets":
      return source.recordCount > 0;
    case "knowledge":
      return source.category === "knowledge";
    default:
      return true;
  }
}

export function tabCounts(sources: DataSource[]): Record<SourceTab, number> {
  const counts = { all: 0, files: 0, connected: 0, datasets: 0, knowledge: 0 };
  for (const source of sources) for (const { tab } of SOURCE_TABS) if (tabKeeps(tab, source)) counts[tab] += 1;
  return counts;
}

export function visibleSources(sources: DataSource[], tab: SourceTab, search: string): DataSource[] {
  const needle = search.trim().toLowerCase();
  return sources.filter((source) => tabKeeps(tab, source) && source.name.toLowerCase().includes(needle));
}

/** The key that matches a file source to a knowledge document of the same table: 'Sales_Q1-2024.csv' → 'sales q1 2024'. */
export function normaliseSourceName(name: string): string {
  const dot = name.lastIndexOf(".");
  const base = dot < 0 || dot === name.length - 1 ? name : name.slice(0, dot);
  return base.replace(/[\s_-]+/g, " ").trim().toLowerCase();
}

export interface KnowledgeDocument {
  id?: unknown;
  name?: unknown;
  indexing_status?: unknown;
  word_count?: unknown;
}

/** The upper-cased extension of a document's name; the whole name without a dot; "DOCUMENT" without a name. */
export function documentFormat(name: string): string {
  if (!name) return "DOCUMENT";
  const dot = name.lastIndexOf(".");
  return (dot < 0 ? name : name.slice(dot + 1)).toUpperCase();
}

/**
 * Adds the documents of the knowledge bases: a document named like a file source marks that file
 * as available to AI (the first file of a name wins), every other one becomes its own entry.
 */
export function mergeKnowledge(
  sources: DataSource[],
  bases: { name: string; documents: KnowledgeDocument[] }[],
): DataSource[] {
  const merged = sources.map((source) => ({ ...source }));
  const files = new Map<string, DataSource>();
  for (const source of merged) {
    if (source.category !== "file") continue;
    const key = normaliseSourceName(source.name);
    if (key && !files.has(key)) files.set(key, source);
  }
  const knowledge: DataSource[] = [];
  for (const base of bases) {
    for (const doc of base.documents) {
      const name = typeof doc.name === "string" ? doc.name : "";
      const file = files.get(normaliseSourceName(name));
      if (file) {
        file.aiKnowledge = true;
        continue;
      }
      const id = doc.id == null ? "" : String(doc.id);
      knowledge.push({
        id: `src:knowledge:${id}`,
        name: name || "Untitled document",
        category: "knowledge",
        format: documentFormat(name),
        structured: false,
        status: typeof doc.indexing_status === "string" && doc.indexing_status ? doc.indexing_status : "ready",
        recordCount: 0,
        aiFeedEnabled: true,
        aiKnowledge: true,
        integrationId: id,
        dataType: base.name,
      });
    }
  }
  return [...merged, ...knowledge];
}

/** "indexing" → "Indexing", "needs review" → "Needs Review". */
export const statusLabel = (status: string): string =>
  status
    .split(" ")
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(" ");

export const DEFAULT_DATA_QUESTION =
  "Help me add or connect a data source. Ask what kind of data I have and guide me through the next step in chat.";

export function dataHandoverQuestion(files: { name: string }[], question?: string): string {
  if (question) return question;
  if (files.length > 0) {
    return `Summarise ${files.map((file) => file.name).join(", ")} and highlight what stands out. Do not print the dataset.`;
  }
  return DEFAULT_DATA_QUESTION;
}

export const askAboutQuestion = (name: string): string =>
  `Tell me about the data source "${name}". What can I ask about it, and can you summarize its schema and available records?`;

export const portalSourcePath = (source: DataSource): string =>
  `/data-sources${source.integrationId ? `/${encodeURIComponent(source.integrationId)}` : ""}`;
