// Ways of reading a Blob into the byte profiler, run side by side on the page's thread and in a
// worker of their own, so a change of road in profileFile is picked by paired figures.
import { profileCsvBytes, profileCsvSlices, profileCsvStream } from "../../../ui/data/table/profileBytes";
import { profileBlob } from "../../../ui/data/table/profileJob";

const KiB = 1024;
const MiB = 1024 * KiB;

export const ROADS: Record<string, (file: Blob) => Promise<{ rowCount: number }>> = {
  "profileBlob": (file) => profileBlob("bench", file),
  "whole": async (file) => profileCsvBytes("bench", await file.arrayBuffer()),
  "stream (unbounded)": (file) => profileCsvStream("bench", file.stream()),
  "slices 256K": (file) => profileCsvSlices("bench", file, 256 * KiB),
  "slices 1M": (file) => profileCsvSlices("bench", file, MiB),
  "slices 4M": (file) => profileCsvSlices("bench", file, 4 * MiB),
};
