/**
 * Saving a file the page made (a report's Markdown, a table's CSV) to the user's disk. In the
 * browser the browser's own download runs, which cannot tell whether the user kept the file, so
 * it answers "saved" once the download was handed over. The desktop window saves through the
 * host (a save dialog in the Downloads folder) and answers what the user chose.
 */
import { isDesktopHost } from "./host/detect";

export interface DownloadRequest {
  fileName: string;
  mimeType: string;
  /** Text is written as UTF-8. */
  data: string | Uint8Array | Blob;
}

export type DownloadOutcome = "saved" | "cancelled";

function asBlob(request: DownloadRequest): Blob {
  if (request.data instanceof Blob) return request.data;
  const part = typeof request.data === "string" ? request.data : new Uint8Array(request.data);
  return new Blob([part], { type: request.mimeType });
}

/** The browser's download: an object URL clicked through a hidden link, then released. */
export function browserDownload(request: DownloadRequest): DownloadOutcome {
  const url = URL.createObjectURL(asBlob(request));
  try {
    const link = document.createElement("a");
    link.href = url;
    link.download = request.fileName;
    link.rel = "noopener";
    link.style.display = "none";
    document.body.appendChild(link);
    link.click();
    link.remove();
  } finally {
    // Released on the next turn so the click has started the download first.
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
  return "saved";
}

async function bytesOf(request: DownloadRequest): Promise<Uint8Array> {
  if (typeof request.data === "string") return new TextEncoder().encode(request.data);
  if (request.data instanceof Uint8Array) return request.data;
  return new Uint8Array(await readBlob(request.data));
}

function readBlob(blob: Blob): Promise<ArrayBuffer> {
  if (typeof blob.arrayBuffer === "function") return blob.arrayBuffer();
  // Older engines have no Blob.arrayBuffer.
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

export async function saveDownload(request: DownloadRequest): Promise<DownloadOutcome> {
  if (!isDesktopHost()) return browserDownload(request);
  // The web view has no download of its own here: the host's save dialog writes the file.
  const { saveFile } = await import("./host/files");
  return saveFile(request.fileName, await bytesOf(request));
}
