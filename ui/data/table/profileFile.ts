import { isWorkbookFileName, stripExtension } from "./fileNames";
import { buildDatasetProfile } from "./profile";
import { profileCsvBytes } from "./profileBytes";
import { profileBlob, type ProfileRequest, type ProfileResponse } from "./profileJob";
import { readTable } from "./table";
import type { DatasetProfile, TableFile } from "./types";

/** CSV files from this size on are profiled in a worker, so the window stays responsive. */
export const WORKER_MIN_BYTES = 1024 * 1024;

/** The worker is let go after this long without work, so its memory is returned. */
export const WORKER_IDLE_MS = 30_000;

// What profiling a CSV file found, kept per file (a File's bytes never change: a file changed on
// disk fails to read instead), so an import of the same file need not read all of it again.
const profiled = new WeakMap<object, { rowCount: number; headers: string[] }>();

/** The data-row count and headers that profiling this very file found, when it was profiled. */
export function profiledShape(file: TableFile): { rowCount: number; headers: string[] } | undefined {
  return profiled.get(file);
}

/** The worker could not be started or loaded; the caller profiles on this thread instead. */
class WorkerUnavailable extends Error {}

interface Pending {
  resolve(profile: DatasetProfile): void;
  reject(error: Error): void;
}

// One worker serves every request and stays warm between them (its compiled code is what makes
// the second file fast); a web view that cannot run it is not asked again.
let worker: Worker | null = null;
let workerBroken = false;
let idleTimer: ReturnType<typeof setTimeout> | null = null;
let nextRequest = 1;
const pending = new Map<number, Pending>();

/** Ends the profiling worker now; the next large file starts a new one. */
export function stopProfileWorker(): void {
  if (idleTimer !== null) clearTimeout(idleTimer);
  idleTimer = null;
  worker?.terminate();
  worker = null;
  const waiting = [...pending.values()];
  pending.clear();
  for (const request of waiting) request.reject(new WorkerUnavailable("profiling worker stopped"));
}

function startWorker(): Worker {
  const started = new Worker(new URL("./profile.worker.ts", import.meta.url), { type: "module" });
  started.onmessage = (event: MessageEvent<ProfileResponse>) => {
    const reply = event.data;
    const request = pending.get(reply.id);
    if (!request) return;
    pending.delete(reply.id);
    if (reply.ok) {
      request.resolve(reply.profile);
    } else {
      const failure = new Error(reply.message);
      failure.name = reply.name;
      request.reject(failure);
    }
    if (pending.size === 0) idleTimer = setTimeout(stopProfileWorker, WORKER_IDLE_MS);
  };
  // A script that fails to load, a web view that refuses module workers, or a worker that
  // died (out of memory) reports here; whatever was waiting is done on this thread instead.
  started.onerror = (event) => {
    event.preventDefault();
    workerBroken = true;
    stopProfileWorker();
  };
  started.onmessageerror = () => stopProfileWorker();
  return started;
}

function profileInWorker(sourceName: string, source: { file: Blob } | { bytes: ArrayBuffer }): Promise<DatasetProfile> {
  return new Promise((resolve, reject) => {
    try {
      worker ??= startWorker();
    } catch (error) {
      workerBroken = true;
      reject(new WorkerUnavailable(String(error)));
      return;
    }
    if (idleTimer !== null) clearTimeout(idleTimer);
    idleTimer = null;
    const id = nextRequest++;
    pending.set(id, { resolve, reject });
    // Told apart by how they came rather than by `instanceof`, which fails for bytes from another realm.
    if ("bytes" in source) {
      const request: ProfileRequest = { id, sourceName, bytes: source.bytes };
      worker.postMessage(request, [source.bytes]);
    } else {
      const request: ProfileRequest = { id, sourceName, file: source.file };
      worker.postMessage(request);
    }
  });
}

/**
 * Reads and profiles a CSV or workbook file. CSV files of a megabyte or more are read and
 * profiled in a Web Worker by the same code as the direct path, so the result is the same
 * either way; where no worker can run, the work happens here. A read or parse failure reaches
 * the caller unchanged.
 */
export async function profileFile(file: TableFile): Promise<DatasetProfile> {
  const profile = await profileAnyFile(file);
  if (!isWorkbookFileName(file.name)) profiled.set(file, { rowCount: profile.rowCount, headers: [...profile.headers] });
  return profile;
}

async function profileAnyFile(file: TableFile): Promise<DatasetProfile> {
  const sourceName = stripExtension(file.name);
  if (isWorkbookFileName(file.name)) {
    const table = await readTable(file);
    return buildDatasetProfile(sourceName, table.headers, table.rows);
  }
  if (file.size >= WORKER_MIN_BYTES && typeof Worker !== "undefined" && !workerBroken) {
    try {
      const blob = typeof Blob !== "undefined" && file instanceof Blob;
      return await profileInWorker(sourceName, blob ? { file } : { bytes: await file.arrayBuffer() });
    } catch {
      // No worker, or the worker could not read the file: this thread reads it again, so a read
      // failure reaches the caller as the original error.
    }
  }
  if (typeof Blob !== "undefined" && file instanceof Blob) return profileBlob(sourceName, file);
  return profileCsvBytes(sourceName, await file.arrayBuffer());
}
