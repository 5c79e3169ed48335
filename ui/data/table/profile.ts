import { isBooleanCell, isWhiteSpace, parseDateRange, parseNumberRange, parseTrimmedDate, parseTrimmedNumber, trimCell } from "./cells";
import { cellOf, type CsvRowView } from "./csv";
import { CsvPieceReader, PIECE_CHARS, readCsvBytes, readCsvStream } from "./csvStream";
import { effectiveColumns, normaliseHeaders, rowMap, setCell } from "./rows";
import type { DatasetProfile, FieldKind, FieldProfile, TopValue } from "./types";

/** Kind detection looks at this many non-empty values per column. */
export const KIND_SAMPLE_SIZE = 500;
/** Distinct counting and the value ranking look at this many non-empty values per column. */
export const DISTINCT_LIMIT = 10_000;
/** Share of the sample that must parse for a column to take a kind. */
export const KIND_THRESHOLD = 0.9;
export const PREVIEW_ROWS = 5;
export const TOP_VALUES = 5;
export const CELL_CUT = 60;

const ELLIPSIS = "\u2026";

function inferKind(sample: readonly string[]): FieldKind {
  if (sample.length === 0) return "text";
  let numbers = 0;
  let dates = 0;
  let booleans = 0;
  for (const value of sample) {
    if (parseTrimmedNumber(value) !== null) numbers++;
    if (parseTrimmedDate(value) !== null) dates++;
    if (isBooleanCell(value)) booleans++;
  }
  const n = sample.length;
  if (numbers / n >= KIND_THRESHOLD) return "number";
  if (dates / n >= KIND_THRESHOLD) return "date";
  if (booleans / n >= KIND_THRESHOLD) return "boolean";
  return "text";
}

/**
 * Profiles one column from its cells in row order, in a single pass and bounded memory: the
 * kind is fixed after the first 500 non-empty values, counting stops after 10,000, and only
 * the number or date statistics of the chosen kind walk every value. Both the row-map path and
 * the streaming CSV path feed this, so they cannot drift apart.
 */
export class FieldAccumulator {
  private missing = 0;
  private seen = 0;
  private kind: FieldKind | null = null;
  /** What a further value still needs: collecting (counted, sampled), a number, a date, or nothing but "is it empty". */
  mode: 0 | 1 | 2 | 3 = 0; // read by the streaming profiler to skip finished columns cheaply
  private sample: string[] = [];
  private readonly counts = new Map<string, number>();
  private numbers = 0;
  private min = Infinity;
  private max = -Infinity;
  private sum = 0;
  private earliest = Infinity;
  private latest = -Infinity;
  private firstText: string | undefined;
  private lastText: string | undefined;

  add(cell: string): void {
    const value = trimCell(cell);
    if (value === "") {
      this.missing++;
      return;
    }
    this.addValue(value);
  }

  /**
   * `add` for the cell that is the range [from, to) of `text`. Once the kind is known and the
   * first 10,000 values are counted, the cell is only measured in place and never copied.
   */
  addRange(text: string, from: number, to: number): void {
    const mode = this.mode;
    if (mode === 1 && from < to) {
      // The usual number cell starts with a digit or minus and ends with a digit: nothing to trim.
      const a = text.charCodeAt(from);
      const b = text.charCodeAt(to - 1);
      if ((a === 0x2d || (a >= 0x30 && a <= 0x39)) && b >= 0x30 && b <= 0x39) {
        const n = parseNumberRange(text, from, to);
        if (n !== null) this.countNumber(n);
        return;
      }
    } else if (mode === 3 && from < to) {
      const c = text.charCodeAt(from);
      if (c > 0x20 && c < 0x7f) return;
    }
    while (from < to && isWhiteSpace(text.charCodeAt(from))) from++;
    while (to > from && isWhiteSpace(text.charCodeAt(to - 1))) to--;
    if (from === to) {
      this.missing++;
    } else if (mode === 0) {
      this.addValue(text.slice(from, to));
    } else if (mode === 1) {
      const n = parseNumberRange(text, from, to);
      if (n !== null) this.countNumber(n);
    } else if (mode === 2) {
      const t = parseDateRange(text, from, to);
      if (t !== null && (t < this.earliest || t > this.latest)) this.countDate(t, text.slice(from, to));
    }
  }

  private addValue(value: string): void {
    if (this.mode !== 0) {
      if (this.mode !== 3) this.measure(value);
      return;
    }
    this.counts.set(value, (this.counts.get(value) ?? 0) + 1);
    this.seen++;
    if (this.kind === null) {
      this.sample.push(value);
      if (this.sample.length === KIND_SAMPLE_SIZE) this.decide();
    } else if (this.kind === "number" || this.kind === "date") {
      this.measure(value);
    }
    // Counting is over; from here on only the statistics of the kind need the values.
    if (this.seen === DISTINCT_LIMIT && this.kind !== null) {
      this.mode = this.kind === "number" ? 1 : this.kind === "date" ? 2 : 3;
    }
  }

  private decide(): void {
    this.kind = inferKind(this.sample);
    if (this.kind === "number" || this.kind === "date") {
      for (const value of this.sample) this.measure(value);
    }
    this.sample = [];
  }

  private measure(value: string): void {
    if (this.kind === "number") {
      const n = parseTrimmedNumber(value);
      if (n !== null) this.countNumber(n);
    } else {
      const t = parseTrimmedDate(value);
      if (t !== null) this.countDate(t, value);
    }
  }

  private countNumber(n: number): void {
    if (n < this.min) this.min = n;
    if (n > this.max) this.max = n;
    this.sum += n;
    this.numbers++;
  }

  private countDate(t: number, value: string): void {
    if (t < this.earliest) {
      this.earliest = t;
      this.firstText = value;
    }
    if (t > this.latest) {
      this.latest = t;
      this.lastText = value;
    }
  }

  finish(name: string): FieldProfile {
    if (this.kind === null) this.decide();
    const kind = this.kind as FieldKind;
    const top: TopValue[] = [...this.counts]
      .sort((a, b) => b[1] - a[1])
      .slice(0, TOP_VALUES)
      .map(([value, count]) => ({ value: value.slice(0, CELL_CUT), count }));
    const profile: FieldProfile = { name, kind, distinct: this.counts.size, missing: this.missing, top };
    if (kind === "number" && this.numbers > 0) {
      profile.min = this.min;
      profile.max = this.max;
      profile.sum = this.sum;
      profile.mean = this.sum / this.numbers;
    }
    if (kind === "date" && this.firstText !== undefined && this.lastText !== undefined) {
      profile.first = this.firstText;
      profile.last = this.lastText;
    }
    return profile;
  }
}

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
 * Reads and profiles CSV text handed over piece by piece, in one pass, never building the row
 * maps and never holding more than a piece and the row it leaves unfinished: the result is the
 * same as `buildDatasetProfile` over `readTable`'s rows, however the text is cut.
 */
export class CsvProfiler {
  private readonly reader: CsvPieceReader;
  private headers: string[] | null = null;
  private columns: number[] = [];
  private accumulators: (FieldAccumulator | null)[] = [];
  private keptColumns: number[] = [];
  private keptFields: FieldAccumulator[] = [];
  private rowCount = 0;
  private readonly preview: Record<string, string>[] = [];

  /** `pieceChars`: how much new text to gather before reading on (small only in tests). */
  constructor(
    private readonly sourceName: string,
    pieceChars = PIECE_CHARS,
  ) {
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
    const headers = this.headers;
    if (headers === null) {
      const cells: string[] = [];
      for (let c = 0; c < row.count; c++) cells.push(cellOf(row, c));
      this.headers = normaliseHeaders(cells);
      this.columns = effectiveColumns(this.headers);
      // One accumulator per column a row map would keep; shadowed duplicates get none.
      const kept = new Set(this.columns);
      this.accumulators = this.headers.map((_, index) => (kept.has(index) ? new FieldAccumulator() : null));
      this.keptColumns = [...kept].sort((a, b) => a - b);
      this.keptFields = this.keptColumns.map((c) => this.accumulators[c] as FieldAccumulator);
      return;
    }
    this.rowCount++;
    if (this.preview.length < PREVIEW_ROWS) {
      const cells: string[] = [];
      for (let c = 0; c < row.count; c++) cells.push(cellOf(row, c));
      this.preview.push(previewRow(headers, rowMap(headers, cells)));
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

/** Reads and profiles CSV text in one streaming pass (see `CsvProfiler`). */
export function profileCsvText(sourceName: string, text: string): DatasetProfile {
  const profiler = new CsvProfiler(sourceName);
  profiler.push(text, true);
  return profiler.finish();
}

/** `profileCsvText` from file bytes (UTF-8, byte-order mark dropped), decoded a piece at a time. */
export function profileCsvBytes(sourceName: string, bytes: ArrayBuffer | Uint8Array): DatasetProfile {
  const profiler = new CsvProfiler(sourceName);
  readCsvBytes(bytes, profiler.pieces);
  return profiler.finish();
}

/** `profileCsvBytes` over a byte stream, such as `Blob.stream()`: reading overlaps reading the rows. */
export async function profileCsvStream(sourceName: string, stream: ReadableStream<Uint8Array>): Promise<DatasetProfile> {
  const profiler = new CsvProfiler(sourceName);
  await readCsvStream(stream, profiler.pieces);
  return profiler.finish();
}
