import { plainNumberBytes } from "./cellBytes";
import { decodeRange } from "./csvBytes";
import type { FieldAccumulator } from "./field";

const QUOTE = 0x22;
const LF = 0x0a;
const CR = 0x0d;

/** What a settled column still needs from a cell. */
const IGNORED = 0; // no accumulator (a shadowed duplicate, say): only "is the row blank?"
const NUMBER = 1;
const DATE = 2;
const TEXT = 3; // text or boolean: only "is the cell empty?"

/**
 * Reads the rows of a table whose every column has settled its kind, with a loop made for that:
 * a cell is only cut out, never copied, and each column does just what its kind still needs (a
 * text column's cells are not even joined when quotes are doubled). A row this loop is not sure
 * of, because it is blank, has another number of cells, or a cell its column would have to decode
 * or join, is left to the general reader, so the profile is the one the general reader gives.
 */
export class SettledRows {
  /** Data rows read so far. */
  rows = 0;
  private readonly kinds: Int8Array;
  private readonly fields: (FieldAccumulator | null)[];
  private readonly starts: Int32Array;
  private readonly ends: Int32Array;

  /** `fields[c]`: the accumulator of column c, every one past collecting (mode 1, 2 or 3). */
  constructor(fields: (FieldAccumulator | null)[]) {
    this.fields = fields;
    this.kinds = Int8Array.from(fields, (field) => (field === null ? IGNORED : field.mode));
    this.starts = new Int32Array(fields.length);
    this.ends = new Int32Array(fields.length);
  }

  /**
   * Reads whole rows of [from, end) from `from`, a row's start, and returns where it stopped: the
   * start of the first row it leaves to the general reader, or of an unfinished last row, or `end`.
   */
  scan(bytes: Uint8Array, from: number, end: number, delimiter: number): number {
    const kinds = this.kinds;
    const starts = this.starts;
    const ends = this.ends;
    const n = kinds.length;
    let i = from;
    for (;;) {
      const rowStart = i;
      let c = 0;
      let visible = false;
      for (;;) {
        if (i >= end || c === n) return rowStart;
        // Text and ignored columns take any byte: only their first one is ever looked at.
        const any = kinds[c] === TEXT || kinds[c] === IGNORED;
        let b = bytes[i];
        let s = i;
        let e: number;
        if (b === QUOTE) {
          s = ++i;
          for (;;) {
            // Two loops, so the per-byte test is only the one the column needs.
            if (any) while (i < end && (b = bytes[i]) !== QUOTE) i++;
            else while (i < end && (b = bytes[i]) !== QUOTE && b < 0x80) i++;
            if (i + 1 >= end || b !== QUOTE) return rowStart;
            // A doubled quote is a literal one: the cell is not empty, and only text columns take it.
            if (bytes[i + 1] !== QUOTE) break;
            if (!any) return rowStart;
            s = -1;
            i += 2;
          }
          e = i++;
          b = bytes[i];
        } else {
          while (i < end) {
            b = bytes[i];
            if (b === delimiter || (b < 0x23 && (b === QUOTE || b === LF || b === CR)) || (b >= 0x80 && !any)) break;
            i++;
          }
          if (i >= end || b === QUOTE || b >= 0x80) return rowStart;
          e = i;
        }
        if (s < 0) visible = true;
        else if (s < e && bytes[s] > 0x20 && bytes[s] < 0x80) visible = true;
        starts[c] = s;
        ends[c++] = e;
        if (b === delimiter) {
          i++;
          continue;
        }
        if (b === CR) {
          if (i + 1 >= end || bytes[i + 1] !== LF) return rowStart;
          i++;
        } else if (b !== LF) {
          return rowStart;
        }
        i++;
        break;
      }
      if (c !== n || !visible) return rowStart;
      this.rows++;
      this.addRow(bytes);
    }
  }

  private addRow(bytes: Uint8Array): void {
    const kinds = this.kinds;
    const fields = this.fields;
    for (let c = 0; c < kinds.length; c++) {
      const kind = kinds[c];
      if (kind === IGNORED) continue;
      const s = this.starts[c];
      const e = this.ends[c];
      const field = fields[c] as FieldAccumulator;
      if (kind === TEXT) {
        if (s < 0) continue;
        if (s < e) {
          const first = bytes[s];
          if (first > 0x20 && first < 0x80) continue;
        }
        field.add(decodeRange(bytes, s, e));
      } else if (kind === NUMBER) {
        const value = s < e ? plainNumberBytes(bytes, s, e) : null;
        if (value !== null) field.countNumber(value);
        else field.addBytes(bytes, s, e);
      } else if (kind === DATE) {
        if (e - s === 10 && bytes[s] > 0x20 && bytes[e - 1] > 0x20) field.addDateBytes(bytes, s, e);
        else field.addBytes(bytes, s, e);
      }
    }
  }
}
