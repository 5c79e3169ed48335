import type { ChatAttachment } from "./types";

/**
 * Reads a file whole and returns its bytes as standard base64 (no data-URL prefix). Fails with
 * the reader's error when the file cannot be read (moved, deleted, permission withdrawn).
 */
export function readFileAsBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? "");
      resolve(url.slice(url.indexOf(",") + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error("Could not read the attached file"));
    reader.readAsDataURL(file);
  });
}

/** One attachment record per file, read concurrently; any unreadable file fails the whole call. */
export async function encodeAttachments(files?: File[] | null): Promise<ChatAttachment[] | undefined> {
  if (!files || files.length === 0) return undefined;
  return Promise.all(
    files.map(async (file) => ({
      name: file.name,
      mimeType: file.type || "application/octet-stream",
      base64: await readFileAsBase64(file),
    })),
  );
}
