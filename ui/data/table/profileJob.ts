import { decodeUtf8 } from "./csv";
import { profileCsvBytes, profileCsvText } from "./profile";
import type { DatasetProfile } from "./types";

/**
 * What the interface thread posts to the profiling worker: the file itself when it is a Blob
 * (cloning one shares its data, so even the read happens off the interface thread), otherwise
 * its bytes, transferred.
 */
export interface ProfileRequest {
  id: number;
  sourceName: string;
  file?: Blob;
  bytes?: ArrayBuffer;
}

export type ProfileResponse =
  | { id: number; ok: true; profile: DatasetProfile }
  | { id: number; ok: false; name: string; message: string };

type SyncReader = new () => { readAsArrayBuffer(blob: Blob): ArrayBuffer };

/**
 * Workers can read a file synchronously, which saves a promise round. The bytes are decoded
 * by decodeUtf8 like on the direct path (FileReader's own text decoding would follow a UTF-16
 * byte-order mark, and the two paths must agree).
 */
async function readText(file: Blob): Promise<string> {
  const Reader = (globalThis as { FileReaderSync?: SyncReader }).FileReaderSync;
  return Reader ? decodeUtf8(new Reader().readAsArrayBuffer(file)) : file.text();
}

/** The worker's whole job, kept free of worker globals so it runs (and is tested) anywhere. */
export async function handleProfileRequest(request: ProfileRequest): Promise<ProfileResponse> {
  try {
    const profile = request.bytes
      ? profileCsvBytes(request.sourceName, request.bytes)
      : profileCsvText(request.sourceName, await readText(request.file as Blob));
    return { id: request.id, ok: true, profile };
  } catch (error) {
    // DOMExceptions (a failed read) are not Errors everywhere; keep whatever name they carry.
    const { name, message } = (error ?? {}) as { name?: unknown; message?: unknown };
    return {
      id: request.id,
      ok: false,
      name: typeof name === "string" ? name : "Error",
      message: typeof message === "string" ? message : String(error),
    };
  }
}
