import { profileCsvBytes, profileCsvSlices } from "./profileBytes";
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
 * Files up to this size are read into memory whole and profiled in place: as fast as slices in
 * every engine, and the bytes are bounded by this size. Larger ones are read a slice at a time,
 * so memory stays bounded however large the file.
 */
export const WHOLE_READ_MAX_BYTES = 32 * 1024 * 1024;

/**
 * A large Blob is read a slice at a time (the next one read while one is profiled), so only two
 * slices of it are in memory at once; a smaller one, or one that cannot be sliced, is read whole.
 * Neither is decoded as a whole (the profile reads the bytes), and either way the profile is the
 * one of the file's UTF-8 text.
 */
export function profileBlob(sourceName: string, file: Blob): Promise<DatasetProfile> {
  if (typeof file.slice === "function" && file.size > WHOLE_READ_MAX_BYTES) return profileCsvSlices(sourceName, file);
  return file.arrayBuffer().then((bytes) => profileCsvBytes(sourceName, bytes));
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
