import { profileCsvBytes } from "./profile";
import type { DatasetProfile } from "./types";

/** What the interface thread posts to the profiling worker: the file's bytes, transferred. */
export interface ProfileRequest {
  id: number;
  sourceName: string;
  bytes: ArrayBuffer;
}

export type ProfileResponse =
  | { id: number; ok: true; profile: DatasetProfile }
  | { id: number; ok: false; name: string; message: string };

/** The worker's whole job, kept free of worker globals so it runs (and is tested) anywhere. */
export function handleProfileRequest(request: ProfileRequest): ProfileResponse {
  try {
    return { id: request.id, ok: true, profile: profileCsvBytes(request.sourceName, request.bytes) };
  } catch (error) {
    const failure = error instanceof Error ? error : new Error(String(error));
    return { id: request.id, ok: false, name: failure.name, message: failure.message };
  }
}
