import { profileCsvBytes, profileCsvStream, profileCsvText } from "./profile";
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

/**
 * A Blob is read as a stream (UTF-8 decoded piece by piece, exactly as decodeUtf8 decodes it
 * whole), so only a piece of it is in memory at a time; one without a stream is read whole.
 */
export function profileBlob(sourceName: string, file: Blob): Promise<DatasetProfile> {
  if (typeof file.stream === "function") return profileCsvStream(sourceName, file.stream());
  return file.text().then((text) => profileCsvText(sourceName, text));
}

/** The worker's whole job, kept free of worker globals so it runs (and is tested) anywhere. */
export async function handleProfileRequest(request: ProfileRequest): Promise<ProfileResponse> {
  try {
    const profile = request.bytes
      ? profileCsvBytes(request.sourceName, request.bytes)
      : await profileBlob(request.sourceName, request.file as Blob);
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
