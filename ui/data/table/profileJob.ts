import { PIECE_BYTES } from "./csvBytes";
import { profileCsvBuffers, profileCsvBytes, profileCsvSlices } from "./profileBytes";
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
 * Files up to this size are read into memory whole and profiled in place where that is the fastest
 * road (Chromium), and the bytes are bounded by this size. Larger ones are read a slice at a time,
 * so memory stays bounded however large the file.
 */
export const WHOLE_READ_MAX_BYTES = 32 * 1024 * 1024;

/**
 * Whether a Blob of `size` bytes is read a slice at a time in the engine of `userAgent`. WebKit
 * loads all of a Blob for `arrayBuffer()` before handing any of it over (35-40 ms for 20 MB),
 * while the read of a slice overlaps the profile of the slice before, so there every size goes by
 * slices; Chromium's slice reads cost more than they overlap, so there only large files do.
 */
export function readsBySlices(size: number, userAgent: string): boolean {
  return size > WHOLE_READ_MAX_BYTES || isWebKit(userAgent);
}

function isWebKit(userAgent: string): boolean {
  return /AppleWebKit\//.test(userAgent) && !isChromium(userAgent);
}

function isChromium(userAgent: string): boolean {
  return /(?:Chrome|Chromium)\//.test(userAgent);
}

/** Files from this size on are read through two reused buffers where the engine allows it (Chromium). */
export const BUFFERS_MIN_BYTES = 4 * 1024 * 1024;

/**
 * Whether a Blob of `size` bytes is read through two buffers used in turn (`readBlobInBuffers`).
 * In Chromium that holds two buffers instead of the file (or of its dead slices, which V8 keeps
 * until its next collection) at the speed of the whole read. WebKit's Blob stream reads the whole
 * file ahead of its reader, so there it would hold more, not less.
 */
export function readsInBuffers(size: number, userAgent: string): boolean {
  return size >= BUFFERS_MIN_BYTES && isChromium(userAgent);
}

/**
 * Whether each slice is freed as soon as it is read. In JavaScriptCore the dead slices otherwise
 * pile up to the end of a file (a collection rarely comes sooner); in V8 freeing one (detaching it)
 * makes every typed-array access in the page check for that from then on, which costs more.
 */
export function releasesSlices(userAgent: string): boolean {
  return isWebKit(userAgent);
}

/**
 * A Blob is read through two buffers in turn where `readsInBuffers` says so, else a slice at a
 * time where `readsBySlices` does (the next one read while one is profiled, so only two slices of
 * it are in memory at once), otherwise, or when it cannot be sliced, whole. Neither is decoded as a whole (the profile reads the bytes), and either way the
 * profile is the one of the file's UTF-8 text.
 */
export function profileBlob(sourceName: string, file: Blob): Promise<DatasetProfile> {
  const userAgent = typeof navigator === "undefined" ? "" : navigator.userAgent;
  if (typeof file.stream === "function" && readsInBuffers(file.size, userAgent)) {
    return profileCsvBuffers(sourceName, file).then((profile) => profile ?? profileSlicesOrWhole(sourceName, file, userAgent));
  }
  return profileSlicesOrWhole(sourceName, file, userAgent);
}

function profileSlicesOrWhole(sourceName: string, file: Blob, userAgent: string): Promise<DatasetProfile> {
  if (typeof file.slice === "function" && readsBySlices(file.size, userAgent)) {
    return profileCsvSlices(sourceName, file, PIECE_BYTES, releasesSlices(userAgent));
  }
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
