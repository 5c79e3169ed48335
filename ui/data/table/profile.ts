import { CELL_CUT, FieldAccumulator, PREVIEW_ROWS } from "./field";
import { cellOf, type CsvRowView } from "./csv";
import { CsvPieceReader, PIECE_CHARS, readCsvBytes, readCsvStream } from "./csvStream";
import { effectiveColumns, normaliseHeaders, rowMap, setCell } from "./rows";
import type { DatasetProfile, FieldProfile } from "./types";

export { CELL_CUT, DISTINCT_LIMIT, FieldAccumulator, KIND_SAMPLE_SIZE, KIND_THRESHOLD, PREVIEW_ROWS, TOP_VALUES } from "./field";

const ELLIPSIS = "\u2026";

/** Profiles the column under `header`; a row without that key counts as an empty cell. */
export function profileField(header: string, rows: readonly Record<string, string>[]): FieldProfile {
  const field = new FieldAccumulator();
  const own = Object.prototype.hasOwnProperty;
  for (const row of rows) field.add(own.call(row, header) ? (row[header] ?? "") : "");
  return field.finish(header);
}

function cut(text: string): string {
  return text.length > CELL_CUT ? text.slice(0, CELL_CUT) + ELLIPSIS : text;
}

function previewRow(headers: readonly string[], row: Record<string, string>): Record<string, string> {
  const own = Object.prototype.hasOwnProperty;
  const out: Record<string, string> = {};
  for (const header of headers) setCell(out, header, cut(own.call(row, header) ? (row[header] ?? "") : ""));
  return out;
}

export function buildDatasetProfile(
  sourceName: string,
  headers: readonly string[],
  rows: readonly Record<string, string>[],
): DatasetProfile {
  const fields = new Map<string, FieldProfile>();
  for (const header of headers) if (!fields.has(header)) fields.set(header, profileField(header, rows));
  return {
    sourceName,
    rowCount: rows.length,
    headers: [...headers],
    fields: headers.map((header) => copyField(fields.get(header) as FieldProfile)),
    preview: rows.slice(0, PREVIEW_ROWS).map((row) => previewRow(headers, row)),
  };
}

function copyField(field: FieldProfile): FieldProfile {
  return { ...field, top: field.top.map((entry) => ({ ...entry })) };
}

/**
 * What every CSV road shares: the header row, one accumulator per column a row map would keep,
 * the preview and the row count, so the roads can differ only in how they find the cells.
 */
export abstract class RowProfiler {
  protected headers: string[] | null = null;
  private columns: number[] = [];
  private accumulators: (FieldAccumulator | null)[] = [];
  protected keptColumns: number[] = [];
  protected keptFields: FieldAccumulator[] = [];
  private rowCount = 0;
  private readonly preview: Record<string, string>[] = [];

  /** `release`: frees buffers the accumulators are done with as soon as they are (see `ValueCounts`). */
  constructor(
    private readonly sourceName: string,
    private readonly release: ((buffer: ArrayBuffer) => void) | null = null,
  ) {}

  /** Takes the header row. */
  protected startTable(cells: string[]): void {
    this.headers = normaliseHeaders(cells);
    this.columns = effectiveColumns(this.headers);
    // One accumulator per column a row map would keep; shadowed duplicates get none.
    const kept = new Set(this.columns);
    this.accumulators = this.headers.map((_, index) => (kept.has(index) ? new FieldAccumulator(this.release) : null));
    this.keptColumns = [...kept].sort((a, b) => a - b);
    this.keptFields = this.keptColumns.map((c) => this.accumulators[c] as FieldAccumulator);
  }

  /** The accumulator of each column, null for one a row map would not keep. */
  protected get fieldsByColumn(): readonly (FieldAccumulator | null)[] {
    return this.accumulators;
  }

  /** Whether the preview is full, so a row's cells are wanted only for the statistics. */
  protected get previewDone(): boolean {
    return this.preview.length >= PREVIEW_ROWS;
  }

  /** Counts data rows read past the preview. */
  protected countRows(count: number): void {
    this.rowCount += count;
  }

  /** Counts a data row; true while its cells are still wanted for the preview. */
  protected countRow(): boolean {
    this.rowCount++;
    return this.preview.length < PREVIEW_ROWS;
  }

  protected addPreview(cells: string[]): void {
    this.preview.push(previewRow(this.headers as string[], rowMap(this.headers as string[], cells)));
  }

  /** The profile, once the final piece is in. */
  finish(): DatasetProfile {
    const finalHeaders: string[] = this.headers ?? [];
    const done = new Map<number, FieldProfile>();
    const fields = finalHeaders.map((header, index) => {
      const column = this.columns[index];
      let field = done.get(column);
      if (!field) {
        field = (this.accumulators[column] as FieldAccumulator).finish(header);
        done.set(column, field);
      }
      return copyField(field);
    });
    return { sourceName: this.sourceName, rowCount: this.rowCount, headers: finalHeaders, fields, preview: this.preview };
  }
}

/**
 * Reads and profiles CSV text handed over piece by piece, in one pass, never building the row
 * maps and never holding more than a piece and the row it leaves unfinished: the result is the
 * same as `buildDatasetProfile` over `readTable`'s rows, however the text is cut.
 */
export class CsvProfiler extends RowProfiler {
  private readonly reader: CsvPieceReader;

  /** `pieceChars`: how much new text to gather before reading on (small only in tests). */
  constructor(sourceName: string, pieceChars = PIECE_CHARS) {
    super(sourceName);
    this.reader = new CsvPieceReader((row) => this.addRow(row), pieceChars);
  }

  /** Adds the next piece of the decoded text; `final` marks the last one. */
  push(piece: string, final = false): void {
    this.reader.push(piece, final);
  }

  /** The reader the pieces go to. */
  get pieces(): CsvPieceReader {
    return this.reader;
  }

  private addRow(row: CsvRowView): void {
    if (this.headers === null) {
      const cells: string[] = [];
      for (let c = 0; c < row.count; c++) cells.push(cellOf(row, c));
      this.startTable(cells);
      return;
    }
    if (this.countRow()) {
      const cells: string[] = [];
      for (let c = 0; c < row.count; c++) cells.push(cellOf(row, c));
      this.addPreview(cells);
    }
    const { text, count, texts, starts, ends } = row;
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
      // A finished text or boolean column only asks "empty?", and a visible first character answers it.
      if (field.mode === 3 && from < ends[c]) {
        const first = text.charCodeAt(from);
        if (first > 0x20 && first < 0x7f) continue;
      }
      field.addRange(text, from, ends[c]);
    }
  }
}

/** Reads and profiles CSV text in one streaming pass (see `CsvProfiler`). */
export function profileCsvText(sourceName: string, text: string): DatasetProfile {
  const profiler = new CsvProfiler(sourceName);
  profiler.push(text, true);
  return profiler.finish();
}

/** `profileCsvText` from file bytes (UTF-8, byte-order mark dropped), decoded a piece at a time. */
export function profileCsvBytesAsText(sourceName: string, bytes: ArrayBuffer | Uint8Array): DatasetProfile {
  const profiler = new CsvProfiler(sourceName);
  readCsvBytes(bytes, profiler.pieces);
  return profiler.finish();
}

/** `profileCsvBytesAsText` over a byte stream, decoded a piece at a time. */
export async function profileCsvStreamAsText(sourceName: string, stream: ReadableStream<Uint8Array>): Promise<DatasetProfile> {
  const profiler = new CsvProfiler(sourceName);
  await readCsvStream(stream, profiler.pieces);
  return profiler.finish();
}
