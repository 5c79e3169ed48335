// Ways of reading a Blob into the byte profiler, run side by side on the page's thread and in a
// worker of their own, so a change of road in profileFile is picked by paired figures.
import { profileCsvBuffers, profileCsvBytes, profileCsvSlices, profileCsvStream } from "../../../ui/data/table/profileBytes";
import { readByteSlices, releaseBuffer } from "../../../ui/data/table/csvBytes";
import { CsvByteProfiler } from "../../../ui/data/table/profileBytes";
import { profileBlob } from "../../../ui/data/table/profileJob";

const KiB = 1024;
const MiB = 1024 * KiB;

export const ROADS: Record<string, (file: Blob) => Promise<{ rowCount: number }>> = {
  "profileBlob": (file) => profileBlob("bench", file),
  "whole": async (file) => profileCsvBytes("bench", await file.arrayBuffer()),
  "stream (unbounded)": (file) => profileCsvStream("bench", file.stream()),
  "slices 256K": (file) => profileCsvSlices("bench", file, 256 * KiB),
  "slices 1M": (file) => profileCsvSlices("bench", file, MiB),
  // Each slice freed once read, as profileBlob does in WebKit ("slices 1M" leaves them to the collector).
  "slices 1M freed": (file) => profileCsvSlices("bench", file, MiB, true),
  // The read alone, so its cost on the page's thread can be told from the profile's.
  "read only: slices 1M": async (file) => {
    for (let at = 0; at < file.size; at += MiB) await file.slice(at, at + MiB).arrayBuffer();
    return { rowCount: 0 };
  },
  // The freed slices without the profiler's own buffers freed (counting tables, the head copy).
  "slices 1M freed (tables kept)": async (file) => {
    const profiler = new CsvByteProfiler("bench", MiB);
    await readByteSlices(file, profiler.chunks, MiB, true);
    return profiler.finish();
  },
  // The same, each slice freed once read: what the read itself holds on the profiler's road.
  "read only: slices 1M freed": async (file) => {
    for (let at = 0; at < file.size; at += MiB) releaseBuffer(await file.slice(at, at + MiB).arrayBuffer());
    return { rowCount: 0 };
  },
  "slices 512K freed": (file) => profileCsvSlices("bench", file, 512 * KiB, true),
  "slices 4M": (file) => profileCsvSlices("bench", file, 4 * MiB),
  // Two 1 MiB buffers filled in turn from the Blob's byte stream (profileBlob's road in Chromium).
  "buffers 1M": async (file) => {
    const profile = await profileCsvBuffers("bench", file, MiB);
    if (profile === null) throw new Error("this engine's Blob stream cannot fill given buffers");
    return profile;
  },
};
