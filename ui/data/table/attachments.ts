import { profileFile } from "./profileFile";
import { guessDatasetDomain } from "./summary";
import type { TableFile } from "./types";

export type AttachmentKind = "spreadsheet" | "document" | "image" | "other";

/** One file handed to a conversation evaluation. */
export interface AttachmentAnalysis {
  name: string;
  kind: AttachmentKind;
  mimeType: string;
  size: number;
  contexts: unknown[];
  /** The four fields below are present only for a spreadsheet that could be profiled. */
  rowCount?: number;
  sheetCount?: number;
  headers?: string[];
  domain?: string | null;
}

/** A file as the chat holds it: a DOM File satisfies this. */
export type AttachmentFile = TableFile;

const KINDS: readonly (readonly [AttachmentKind, RegExp])[] = [
  ["spreadsheet", /\.(csv|xlsx|xls)$/i],
  ["document", /\.(pdf|doc|docx|txt|md|rtf|ppt|pptx)$/i],
  ["image", /\.(png|jpg|jpeg|gif|webp|bmp|svg)$/i],
];

/** The kind of a file by the end of its name only; the declared media type is not consulted. */
export function fileKindOf(file: { name: string }): AttachmentKind {
  for (const [kind, pattern] of KINDS) if (pattern.test(file.name)) return kind;
  return "other";
}

/** Never fails: a spreadsheet that cannot be profiled is described by name, type and size only. */
export async function analyseAttachment(file: AttachmentFile): Promise<AttachmentAnalysis> {
  const kind = fileKindOf(file);
  const analysis: AttachmentAnalysis = {
    name: file.name,
    kind,
    mimeType: file.type || "application/octet-stream",
    size: file.size,
    contexts: [],
  };
  if (kind !== "spreadsheet") return analysis;
  try {
    const profile = await profileFile(file);
    return { ...analysis, rowCount: profile.rowCount, sheetCount: 1, headers: profile.headers, domain: guessDatasetDomain(profile.headers) };
  } catch {
    return analysis;
  }
}

/** Analyses all files at once; the results keep the files' order. */
export function analyseAttachments(files: readonly AttachmentFile[]): Promise<AttachmentAnalysis[]> {
  return Promise.all(files.map((file) => analyseAttachment(file)));
}
