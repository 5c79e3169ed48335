import { isWorkbookFileName, stripExtension } from "./fileNames";
import { buildDatasetProfile, profileCsvBytes } from "./profile";
import type { ProfileRequest, ProfileResponse } from "./profileJob";
import { readTable } from "./table";
import type { DatasetProfile, TableFile } from "./types";

/** CSV files from this size on are profiled in a worker, so the window stays responsive. */
export const WORKER_MIN_BYTES = 1024 * 1024;

/** The worker could not be started or loaded; the caller profiles on this thread instead. */
class WorkerUnavailable extends Error {}

let nextRequest = 1;

function profileInWorker(sourceName: string, bytes: ArrayBuffer): Promise<DatasetProfile> {
  return new Promise((resolve, reject) => {
    let worker: Worker;
    try {
      worker = new Worker(new URL("./profile.worker.ts", import.meta.url), { type: "module" });
    } catch (error) {
      reject(new WorkerUnavailable(String(error)));
      return;
    }
    const id = nextRequest++;
    worker.onmessage = (event: MessageEvent<ProfileResponse>) => {
      worker.terminate();
      const reply = event.data;
      if (reply.ok) {
        resolve(reply.profile);
      } else {
        const failure = new Error(reply.message);
        failure.name = reply.name;
        reject(failure);
      }
    };
    // A script that fails to load (or a web view that refuses module workers) reports here.
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      reject(new WorkerUnavailable(event.message || "profiling worker failed"));
    };
    worker.onmessageerror = () => {
      worker.terminate();
      reject(new WorkerUnavailable("profiling worker reply could not be read"));
    };
    const request: ProfileRequest = { id, sourceName, bytes };
    worker.postMessage(request, [bytes]);
  });
}

/**
 * Reads and profiles a CSV or workbook file. Large CSV files are profiled in a Web Worker with
 * the same code as the direct path, so the result is the same either way; where no worker can
 * run, the work happens here. A read or parse failure reaches the caller unchanged.
 */
export async function profileFile(file: TableFile): Promise<DatasetProfile> {
  const sourceName = stripExtension(file.name);
  if (isWorkbookFileName(file.name)) {
    const table = await readTable(file);
    return buildDatasetProfile(sourceName, table.headers, table.rows);
  }
  const bytes = await file.arrayBuffer();
  if (bytes.byteLength >= WORKER_MIN_BYTES && typeof Worker !== "undefined") {
    try {
      return await profileInWorker(sourceName, bytes);
    } catch (error) {
      if (!(error instanceof WorkerUnavailable)) throw error;
      // The bytes went to the worker; read them again for the direct path.
      return profileCsvBytes(sourceName, await file.arrayBuffer());
    }
  }
  return profileCsvBytes(sourceName, bytes);
}
