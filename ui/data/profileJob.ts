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

/** The worker's whole job, kept free of worker globals so it runs (and is tested) anywhere. */
export async function handleProfileRequest(request: ProfileRequest): Promise<ProfileResponse> {
  try {
    const profile = request.bytes
      ? profileCsvBytes(request.sourceName, request.bytes)
      : profileCsvText(request.sourceName, await (request.file as Blob).text());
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
