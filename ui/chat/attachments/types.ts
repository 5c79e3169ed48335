import type { DatasetProfile, FieldProfile } from "../../data";

export interface DraftFile {
  file: File;
  profile: DatasetProfile | null;
  error: string;
}

/** The import card's state; at most one is open. */
export interface ImportDraft {
  files: DraftFile[];
  question: string;
  analytics: boolean;
  knowledge: boolean;
  feed: boolean;
  busy: boolean;
  error: string;
}

/** One file imported from the chat, announced by a message that carries it as its dataset card. */
export interface ImportedSource {
  sourceName: string;
  integrationId?: string;
  rowCount: number;
  storedRows?: number;
  headers: string[];
  fields: FieldProfile[];
  preview: Record<string, string>[];
  aiFeed: boolean;
  knowledge: boolean;
  knowledgeError?: string;
}

export interface ImportResult {
  integrationId: string;
  storedRows: number;
  rowCount: number;
  headers: string[];
}

/** What the import card needs of the data-source import. */
export interface Importer {
  importTableAsSource(file: File, aiFeedEnabled: boolean, pushToKnowledge?: boolean): Promise<ImportResult>;
  uploadKnowledgeDocument(file: File): Promise<unknown>;
}

export type ImportIntent = "data" | "knowledge";
