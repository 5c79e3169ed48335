import { isBooleanCell, isWhiteSpace, parseDateRange, parseNumberRange, parseTrimmedDate, parseTrimmedNumber, trimCell } from "./cells";
import { asciiString, isAsciiSpace, parseDateBytes, parseNumberBytes } from "./cellBytes";
import { ValueCounts } from "./valueCounts";
import type { FieldKind, FieldProfile, TopValue } from "./types";

/** Kind detection looks at this many non-empty values per column. */
export const KIND_SAMPLE_SIZE = 500;
/** Distinct counting and the value ranking look at this many non-empty values per column. */
export const DISTINCT_LIMIT = 10_000;
/** Share of the sample that must parse for a column to take a kind. */
export const KIND_THRESHOLD = 0.9;
export const PREVIEW_ROWS = 5;
export const TOP_VALUES = 5;
export const CELL_CUT = 60;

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
  private readonly counts: ValueCounts;
  private numbers = 0;
  private min = Infinity;
  private max = -Infinity;
  private sum = 0;
  private earliest = Infinity;
  private latest = -Infinity;
  private firstText: string | undefined;
  private lastText: string | undefined;

  /** `release`: frees the counting tables' memory as soon as they are done with (see `ValueCounts`). */
  constructor(release: ((buffer: ArrayBuffer) => void) | null = null) {
    this.counts = new ValueCounts(release);
  }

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

  /** `addRange` for an ASCII-only cell that is the range [from, to) of the file's bytes. */
  addBytes(bytes: Uint8Array, from: number, to: number): void {
    const mode = this.mode;
    if (mode === 1 && from < to) {
      const a = bytes[from];
      const b = bytes[to - 1];
      if ((a === 0x2d || (a >= 0x30 && a <= 0x39)) && b >= 0x30 && b <= 0x39) {
        const n = parseNumberBytes(bytes, from, to);
        if (n !== null) this.countNumber(n);
        return;
      }
    } else if (mode === 3 && from < to) {
      const c = bytes[from];
      if (c > 0x20 && c < 0x7f) return;
    }
    while (from < to && isAsciiSpace(bytes[from])) from++;
    while (to > from && isAsciiSpace(bytes[to - 1])) to--;
    if (from === to) {
      this.missing++;
    } else if (mode === 0) {
      this.addValueBytes(bytes, from, to);
    } else if (mode === 1) {
      const n = parseNumberBytes(bytes, from, to);
      if (n !== null) this.countNumber(n);
    } else if (mode === 2) {
      const t = parseDateBytes(bytes, from, to);
      if (t !== null && (t < this.earliest || t > this.latest)) this.countDate(t, asciiString(bytes, from, to));
    }
  }

  /** `addBytes` for a date column's cell of exactly ten bytes, neither end white space (the usual "2024-05-01"). */
  addDateBytes(bytes: Uint8Array, from: number, to: number): void {
    const t = parseDateBytes(bytes, from, to);
    if (t !== null && (t < this.earliest || t > this.latest)) this.countDate(t, asciiString(bytes, from, to));
  }

  private addValue(value: string): void {
    if (this.mode !== 0) {
      if (this.mode !== 3) this.measure(value);
      return;
    }
    this.counts.addString(value);
    this.seen++;
    if (this.kind === null) {
      this.sample.push(value);
      if (this.sample.length === KIND_SAMPLE_SIZE) this.decide();
    } else if (this.kind === "number" || this.kind === "date") {
      this.measure(value);
    }
    this.countedOne();
  }

  /** `addValue` for the trimmed, non-empty ASCII range [from, to) of `bytes`. */
  private addValueBytes(bytes: Uint8Array, from: number, to: number): void {
    const mode = this.mode;
    if (mode !== 0) {
      if (mode !== 3) this.measureBytes(bytes, from, to);
      return;
    }
    this.counts.addBytes(bytes, from, to);
    this.seen++;
    if (this.kind === null) {
      this.sample.push(asciiString(bytes, from, to));
      if (this.sample.length === KIND_SAMPLE_SIZE) this.decide();
    } else if (this.kind === "number" || this.kind === "date") {
      this.measureBytes(bytes, from, to);
    }
    this.countedOne();
  }

  private countedOne(): void {
    // Counting is over; from here on only the statistics of the kind need the values.
    if (this.seen === DISTINCT_LIMIT && this.kind !== null) {
      this.mode = this.kind === "number" ? 1 : this.kind === "date" ? 2 : 3;
      this.counts.settle(TOP_VALUES);
    }
  }

  private measureBytes(bytes: Uint8Array, from: number, to: number): void {
    if (this.kind === "number") {
      const n = parseNumberBytes(bytes, from, to);
      if (n !== null) this.countNumber(n);
    } else {
      const t = parseDateBytes(bytes, from, to);
      if (t !== null && (t < this.earliest || t > this.latest)) this.countDate(t, asciiString(bytes, from, to));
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

  /** Counts the number a cell of a number column was read as. */
  countNumber(n: number): void {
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
    const top: TopValue[] = this.counts.top(TOP_VALUES).map(({ value, count }) => ({ value: value.slice(0, CELL_CUT), count }));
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

