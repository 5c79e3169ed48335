import { describeDataset, isTabularFileName, profileFile } from "../../data";
import type { ImportedSource } from "./types";

const MAX_CONTEXT_CHARS = 8000;

/**
 * Files of a turn: tables used once are described to the agent instead of sent; everything
 * else (and everything, when saving is allowed) goes with the turn.
 */
export async function buildAttachmentContext(
  files: File[],
  options: { allowUpload?: boolean; maxChars?: number } = {},
): Promise<{ context: string; uploadFiles: File[] }> {
  const maxChars = options.maxChars ?? MAX_CONTEXT_CHARS;
  const descriptions: string[] = [];
  const uploadFiles: File[] = [];
  for (const file of files) {
    if (!isTabularFileName(file.name) || options.allowUpload === true) {
      uploadFiles.push(file);
      continue;
    }
    try {
      descriptions.push(describeDataset(await profileFile(file), { temporary: true, fileName: file.name }));
    } catch {
      // A table that cannot be read here is left to the service.
      uploadFiles.push(file);
    }
  }
  const text = descriptions.join("\n\n");
  return { context: text.length > maxChars ? `${text.slice(0, maxChars)}\n\u2026` : text, uploadFiles };
}

/** What the agent is told about sources imported from the chat. */
export function importedSourcesContext(sources: readonly ImportedSource[]): string {
  return sources
    .map((s) => {
      if (s.headers.length === 0) {
        return `Imported document (already saved \u2014 do not upload it again): ${s.sourceName}. AI Knowledge: ${
          s.knowledge ? "indexed" : "not indexed"
        }. Use knowledge search to answer; never print the whole document.`;
      }
      const profile = { sourceName: s.sourceName, rowCount: s.rowCount, headers: s.headers, fields: s.fields, preview: s.preview };
      return describeDataset(profile, {
        temporary: false,
        integrationId: s.integrationId,
        storedRows: s.storedRows,
        aiFeed: s.aiFeed,
        knowledge: s.knowledge,
      });
    })
    .join("\n\n");
}
