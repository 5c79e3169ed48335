import { byteCellOf, CsvByteReader, decodeRange, PIECE_BYTES, readByteSlices, readByteStream, releaseBuffer, type CsvByteRowView } from "./csvBytes";
import { readBlobInBuffers } from "./blobBuffers";
import { RowProfiler } from "./profile";
import { SettledRows } from "./settledRows";
import type { DatasetProfile } from "./types";

/**
 * Reads and profiles a CSV file from its bytes, chunk by chunk, without decoding the file: the
 * statistics of ASCII cells come straight from the bytes, and only what must be text (the header,
 * the preview, the counted values, date extremes, cells with other bytes) is decoded. The result
 * is the one `CsvProfiler` gives for the decoded text, however the bytes are cut.
 */
export class CsvByteProfiler extends RowProfiler {
  private readonly reader: CsvByteReader;
  private settled: SettledRows | null = null;

  /**
   * `pieceBytes`: how many new bytes to gather before reading on (small only in tests);
   * `release`, where given, frees the profiler's own buffers (counting tables, copies of a row
   * cut between chunks) as soon as they are done with, as the slice road does with its slices.
   */
  constructor(sourceName: string, pieceBytes = PIECE_BYTES, release: ((buffer: ArrayBuffer) => void) | null = null) {
    super(sourceName, release);
    this.reader = new CsvByteReader((row) => this.addRow(row), pieceBytes, (delimiter) => this.settledRows(delimiter), release);
  }

  /** The reader for settled columns, once the preview is full and every column has settled. */
  private settledRows(delimiter: number): SettledRows | null {
    if (this.settled !== null || this.headers === null || !this.previewDone || delimiter === 0x22) return this.settled;
    for (const field of this.keptFields) if (field.mode === 0) return null;
    this.settled = new SettledRows([...this.fieldsByColumn]);
    return this.settled;
  }

  finish() {
    if (this.settled !== null) {
      this.countRows(this.settled.rows);
      this.settled.rows = 0;
    }
    return super.finish();
  }

  /** Adds the next chunk of the file; `final` marks the last one. */
  push(chunk: Uint8Array, final = false): void {
    this.reader.push(chunk, final);
  }

  /** The reader the chunks go to. */
  get chunks(): CsvByteReader {
    return this.reader;
  }

  private addRow(row: CsvByteRowView): void {
    if (this.headers === null) {
      this.startTable(cellsOf(row));
      return;
    }
    if (this.countRow()) this.addPreview(cellsOf(row));
    const { bytes, count, texts, starts, ends, wide } = row;
    const keptColumns = this.keptColumns;
    const keptFields = this.keptFields;
    for (let k = 0; k < keptColumns.length; k++) {
      const c = keptColumns[k];
      const field = keptFields[k];
      if (c >= count) {
        field.add("");
        continue;
      }
      const own = texts[c];
      if (own !== null) {
        field.add(own);
        continue;
      }
      const from = starts[c];
      if (wide[c]) {
        field.add(decodeRange(bytes, from, ends[c]));
        continue;
      }
      // A finished text or boolean column only asks "empty?", and a visible first character answers it.
      if (field.mode === 3 && from < ends[c]) {
        const first = bytes[from];
        if (first > 0x20 && first < 0x7f) continue;
      }
      field.addBytes(bytes, from, ends[c]);
    }
  }
}

function cellsOf(row: CsvByteRowView): string[] {
  const cells: string[] = [];
  for (let c = 0; c < row.count; c++) cells.push(byteCellOf(row, c));
  return cells;
}

/** Profiles a CSV file's bytes (UTF-8, byte-order mark dropped), read in place. */
export function profileCsvBytes(sourceName: string, bytes: ArrayBuffer | Uint8Array): DatasetProfile {
  const profiler = new CsvByteProfiler(sourceName);
  profiler.push(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes), true);
  return profiler.finish();
}

/** `profileCsvBytes` over a byte stream, such as `Blob.stream()`: reading overlaps profiling. */
export async function profileCsvStream(sourceName: string, stream: ReadableStream<Uint8Array>): Promise<DatasetProfile> {
  const profiler = new CsvByteProfiler(sourceName);
  await readByteStream(stream, profiler.chunks);
  return profiler.finish();
}

/**
 * `profileCsvBytes` over a Blob read a slice at a time (see `readByteSlices`); with `release`,
 * each slice and the profiler's own buffers are freed as soon as they are done with.
 */
export async function profileCsvSlices(sourceName: string, blob: Blob, sliceBytes = PIECE_BYTES, release = false): Promise<DatasetProfile> {
  // Slices smaller than a piece are read as they come rather than gathered (and copied) first.
  const profiler = new CsvByteProfiler(sourceName, Math.min(sliceBytes, PIECE_BYTES), release ? releaseBuffer : null);
  await readByteSlices(blob, profiler.chunks, sliceBytes, release);
  return profiler.finish();
}

/** `profileCsvBytes` over a Blob read through two buffers in turn (see `readBlobInBuffers`); null, with nothing read, where that cannot be done. */
export async function profileCsvBuffers(sourceName: string, blob: Blob, bufferBytes = PIECE_BYTES): Promise<DatasetProfile | null> {
  const profiler = new CsvByteProfiler(sourceName, Math.min(bufferBytes, PIECE_BYTES));
  if (!(await readBlobInBuffers(blob, profiler.chunks, bufferBytes))) return null;
  return profiler.finish();
}
