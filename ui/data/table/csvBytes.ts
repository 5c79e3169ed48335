import { asciiString, isAsciiSpace } from "./cellBytes";
import { delimiterOfLine } from "./csv";

const QUOTE = 0x22;
const LF = 0x0a;
const CR = 0x0d;

// Cells are cut out of the file at ASCII bytes (delimiters, quotes, line ends), and UTF-8 never
// uses a byte below 0x80 inside a longer sequence, so decoding a cell's bytes on their own gives
// the very characters (U+FFFD for invalid bytes included) that decoding the whole file gives.
// Only the file's first byte-order mark is dropped, by the reader; one inside a cell stays.
const utf8 = new TextDecoder("utf-8", { ignoreBOM: true });

/** The range [from, to) of `bytes` decoded as UTF-8. */
export function decodeRange(bytes: Uint8Array, from: number, to: number): string {
  return from === to ? "" : utf8.decode(bytes.subarray(from, to));
}

/** `decodeRange` for a stretch of a field whose bytes so far have the top bits `high`. */
function stretchOf(bytes: Uint8Array, from: number, to: number, high: number): string {
  return high < 0x80 ? asciiString(bytes, from, to) : decodeRange(bytes, from, to);
}

/**
 * One row as the byte reader sees it, reused from row to row: cell c is the range
 * [starts[c], ends[c]) of the bytes, or, when quotes or dropped carriage returns made it more
 * than one stretch, the string texts[c]. `wide[c]` marks a cell with bytes of 0x80 or more,
 * which must be decoded to be read; every other cell is ASCII, a byte per character.
 */
export interface CsvByteRowView {
  readonly bytes: Uint8Array;
  count: number;
  starts: number[];
  ends: number[];
  texts: (string | null)[];
  wide: boolean[];
}

/** Cell c of a byte row view as a string. */
export function byteCellOf(row: CsvByteRowView, c: number): string {
  const own = row.texts[c];
  if (own !== null) return own;
  return row.wide[c] ? decodeRange(row.bytes, row.starts[c], row.ends[c]) : asciiString(row.bytes, row.starts[c], row.ends[c]);
}

function isBlankCell(row: CsvByteRowView, c: number): boolean {
  const own = row.texts[c];
  if (own !== null) return own.trim().length === 0;
  if (row.wide[c]) return byteCellOf(row, c).trim().length === 0;
  const bytes = row.bytes;
  for (let i = row.starts[c], end = row.ends[c]; i < end; i++) if (!isAsciiSpace(bytes[i])) return false;
  return true;
}

function isBlankRow(row: CsvByteRowView): boolean {
  for (let c = 0; c < row.count; c++) if (!isBlankCell(row, c)) return false;
  return true;
}

/**
 * `scanCsvRows` over the UTF-8 bytes [from, end) of a file instead of its decoded text: the same
 * rows, cell for cell, reported the same way (with `final` false the unfinished last row is left
 * for the next piece and the return value is where it starts). A byte loop rather than searches:
 * over bytes it is the faster of the two in every engine, and it notes non-ASCII cells on the way.
 */
export function scanCsvByteRows(
  bytes: Uint8Array,
  from: number,
  end: number,
  delimiter: number,
  onRow: (row: CsvByteRowView) => void,
  final = true,
  rowLimit = Infinity,
): number {
  // A quote is never a delimiter: it opens a quoted stretch instead.
  const delim = delimiter === QUOTE ? -1 : delimiter;
  const row: CsvByteRowView = { bytes, count: 0, starts: [], ends: [], texts: [], wide: [] };
  // The current field: the range [rangeStart, rangeEnd) while it is one stretch, else `built`;
  // `high` gathers its bytes' top bits.
  let rangeStart = 0;
  let rangeEnd = 0;
  let built: string | null = null;
  let high = 0;
  let rowStart = from;
  let i = from;
  for (;;) {
    // A plain stretch runs to the next delimiter, quote or line end.
    let j = i;
    let b = 0;
    while (j < end) {
      b = bytes[j];
      if (b === delim || (b < 0x23 && (b === QUOTE || b === LF || b === CR))) break;
      high |= b;
      j++;
    }
    if (j !== i) {
      if (built !== null) built += stretchOf(bytes, i, j, high);
      else if (rangeStart === rangeEnd) {
        rangeStart = i;
        rangeEnd = j;
      } else if (i === rangeEnd) rangeEnd = j;
      else built = stretchOf(bytes, rangeStart, rangeEnd, high) + stretchOf(bytes, i, j, high);
    }
    if (j >= end) {
      if (!final) return rowStart;
      break;
    }
    if (b === delim || b === LF) {
      const n = row.count++;
      row.starts[n] = rangeStart;
      row.ends[n] = rangeEnd;
      row.texts[n] = built;
      row.wide[n] = high >= 0x80;
      rangeStart = rangeEnd = high = 0;
      built = null;
      if (b === LF) {
        if (!isBlankRow(row)) onRow(row);
        row.count = 0;
        rowStart = j + 1;
        if (--rowLimit === 0) return rowStart;
      }
      i = j + 1;
    } else if (b === CR) {
      i = j + 1;
    } else {
      // Inside quotes: up to each quote; a doubled quote is one literal quote.
      i = j + 1;
      for (;;) {
        let close = i;
        while (close < end && (b = bytes[close]) !== QUOTE) {
          high |= b;
          close++;
        }
        if (close !== i) {
          if (built !== null) built += stretchOf(bytes, i, close, high);
          else if (rangeStart === rangeEnd) {
            rangeStart = i;
            rangeEnd = close;
          } else if (i === rangeEnd) rangeEnd = close;
          else built = stretchOf(bytes, rangeStart, rangeEnd, high) + stretchOf(bytes, i, close, high);
        }
        if (close >= end) {
          i = end;
          break;
        }
        if (close + 1 < end && bytes[close + 1] === QUOTE) {
          built = (built ?? stretchOf(bytes, rangeStart, rangeEnd, high)) + '"';
          i = close + 2;
        } else {
          i = close + 1;
          break;
        }
      }
    }
  }
  if (built !== null || rangeStart !== rangeEnd || row.count !== 0) {
    const n = row.count++;
    row.starts[n] = rangeStart;
    row.ends[n] = rangeEnd;
    row.texts[n] = built;
    row.wide[n] = high >= 0x80;
    if (!isBlankRow(row)) onRow(row);
  }
  return end;
}

// One object for every line: a literal in the loop would be a new RegExp per line, and a file
// led by a million blank lines made that many (seven megabytes held in JavaScriptCore).
const VISIBLE = /\S/;

/** `sniffDelimiterOf` on the bytes [from, end): the delimiter's code, null while undecided. */
export function sniffDelimiterOfBytes(bytes: Uint8Array, from: number, end: number, complete: boolean): number | null {
  let pos = from;
  while (pos < end) {
    let next = bytes.indexOf(LF, pos);
    if (next === -1 || next >= end) {
      if (!complete) return null;
      next = end;
    }
    const line = decodeRange(bytes, pos, next > pos && bytes[next - 1] === CR ? next - 1 : next);
    if (VISIBLE.test(line)) return delimiterOfLine(line).charCodeAt(0);
    pos = next + 1;
  }
  return complete ? delimiterOfLine("").charCodeAt(0) : null;
}

/** Bytes are gathered to at least this many before they are read: few copies and calls, little held. */
export const PIECE_BYTES = 1 << 20;

const NO_BYTES = new Uint8Array(0);

/** A faster reader of whole rows, for when the table allows one (see `SettledRows`). */
export interface RowsAhead {
  /** Reads whole rows of [from, end) from `from`; returns the start of the first row it leaves, or `end`. */
  scan(bytes: Uint8Array, from: number, end: number, delimiter: number): number;
}

/** Rows the general reader reads before it asks again for a faster one. */
const ROWS_BETWEEN_ASKS = 1024;

/**
 * Reads a CSV file's bytes handed over chunk by chunk and reports its rows (as `scanCsvRows` over
 * the whole decoded text would: a leading byte-order mark dropped) without holding more than a
 * piece and the row it leaves unfinished. A single chunk with the whole file is read in place.
 */
export class CsvByteReader {
  private delimiter: number | null = null;
  private started = false;
  private carry: Uint8Array = NO_BYTES;
  private parts: Uint8Array[] = [];
  private partsLength = 0;

  /**
   * `pieceBytes`: how many new bytes to gather before reading on (small only in tests);
   * `release`, where given, frees the reader's own copies as soon as they are read.
   */
  constructor(
    private readonly onRow: (row: CsvByteRowView) => void,
    private readonly pieceBytes = PIECE_BYTES,
    private readonly rowsAhead: (delimiter: number) => RowsAhead | null = () => null,
    private readonly release: ((buffer: ArrayBuffer) => void) | null = null,
  ) {}

  /** Adds the next chunk of the file; `final` marks the last one. */
  push(chunk: Uint8Array, final = false): void {
    if (chunk.length > 0) {
      this.parts.push(chunk);
      this.partsLength += chunk.length;
    }
    // As with text pieces: a row spanning many chunks is not read again for each of them.
    if (!final && (this.partsLength < this.pieceBytes || this.partsLength < this.carry.length)) return;
    if (this.delimiter !== null && this.carry.length > 0 && this.parts.length === 1) {
      const chunk = this.parts[0];
      const from = this.finishCarriedRow(chunk);
      if (from >= 0) {
        this.parts = [];
        this.partsLength = 0;
        this.carry = NO_BYTES;
        const rest = this.scan(chunk, from, final);
        this.carry = rest < chunk.length ? chunk.slice(rest) : NO_BYTES;
        return;
      }
    }
    let bytes = this.joined();
    let from = 0;
    if (!this.started) {
      if (bytes.length < 3 && !final) {
        this.carry = bytes;
        return;
      }
      this.started = true;
      if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) from = 3;
    }
    this.delimiter ??= sniffDelimiterOfBytes(bytes, from, bytes.length, final);
    if (this.delimiter === null) {
      this.carry = from === 0 ? bytes : bytes.slice(from);
      return;
    }
    const rest = this.scan(bytes, from, final);
    // A copy, so the rest of a large chunk is not kept alive by its last row.
    this.carry = rest < bytes.length ? bytes.slice(rest) : NO_BYTES;
    bytes = NO_BYTES;
  }

  /**
   * Reads the row the last piece left unfinished from its copy and the head of `chunk`, so that
   * the rest of the chunk is read in place instead of being copied whole (a copy per piece is
   * garbage the engine may hold until its next collection). Returns where the rest starts in
   * `chunk`, or -1 when the row does not end within the head.
   */
  private finishCarriedRow(chunk: Uint8Array): number {
    const carry = this.carry;
    const head = new Uint8Array(carry.length + Math.min(chunk.length, this.pieceBytes >> 4));
    head.set(carry, 0);
    head.set(chunk.subarray(0, head.length - carry.length), carry.length);
    const next = scanCsvByteRows(head, 0, head.length, this.delimiter as number, this.onRow, false, 1);
    // Every cell of the row was copied out as it was read; nothing keeps a view of the head.
    this.release?.(head.buffer);
    return next > carry.length ? next - carry.length : -1;
  }

  /** Reads the rows of [from, end of bytes): where a faster reader is offered, it reads what it can. */
  private scan(bytes: Uint8Array, from: number, final: boolean): number {
    const delimiter = this.delimiter as number;
    const end = bytes.length;
    let at = from;
    for (;;) {
      const ahead = this.rowsAhead(delimiter);
      if (ahead !== null) at = ahead.scan(bytes, at, end, delimiter);
      if (at >= end) return end;
      // The general reader takes the row the faster one left, or a batch while none is offered.
      const next = scanCsvByteRows(bytes, at, end, delimiter, this.onRow, final, ahead !== null ? 1 : ROWS_BETWEEN_ASKS);
      if (next === at) return at;
      at = next;
    }
  }

  /** Whether the reader still holds a view of `buffer` (a chunk it has not finished with). */
  holds(buffer: ArrayBufferLike): boolean {
    return this.carry.buffer === buffer || this.parts.some((part) => part.buffer === buffer);
  }

  private joined(): Uint8Array {
    const parts = this.parts;
    const carry = this.carry;
    this.parts = [];
    this.carry = NO_BYTES;
    if (carry.length === 0 && parts.length === 1) {
      this.partsLength = 0;
      return parts[0];
    }
    const bytes = new Uint8Array(carry.length + this.partsLength);
    bytes.set(carry, 0);
    let at = carry.length;
    for (const part of parts) {
      bytes.set(part, at);
      at += part.length;
    }
    this.partsLength = 0;
    return bytes;
  }
}

/** Reads a byte stream into the reader, to its end or until `enough` says so (the rest cancelled unread). */
export async function readByteStream(
  stream: ReadableStream<Uint8Array>,
  reader: CsvByteReader,
  enough: () => boolean = () => false,
): Promise<void> {
  const chunks = stream.getReader();
  try {
    for (;;) {
      const { done, value } = await chunks.read();
      if (done) break;
      reader.push(value);
      if (enough()) {
        await chunks.cancel();
        return;
      }
    }
  } finally {
    chunks.releaseLock();
  }
  reader.push(NO_BYTES, true);
}

/**
 * Gives a buffer's memory back now rather than at the engine's next collection: a dead slice
 * otherwise stays counted until then, and in JavaScriptCore that is often the end of the file.
 * Where buffers cannot be moved out (no `transfer`), the buffer is left to the collector.
 */
export function releaseBuffer(buffer: ArrayBuffer): void {
  (buffer as { transfer?: (length: number) => ArrayBuffer }).transfer?.(0);
}

/**
 * Reads a Blob into the reader a slice at a time, the next slice's read already under way while
 * one is read into rows: only two slices are ever loaded (whatever the engine does for a stream,
 * WebKit's loads far ahead of its reader), and reading the file overlaps reading its rows.
 * With `release`, a slice the reader is done with is freed at once (see `releaseBuffer`).
 */
export async function readByteSlices(blob: Blob, reader: CsvByteReader, sliceBytes = PIECE_BYTES, release = false): Promise<void> {
  const read = (at: number) => blob.slice(at, at + sliceBytes).arrayBuffer();
  let next = blob.size > 0 ? read(0) : null;
  // Slices the reader still holds (a row longer than a slice), freed once it lets them go.
  let held: ArrayBuffer[] = [];
  const releaseDone = () => {
    held = held.filter((buffer) => reader.holds(buffer) || (releaseBuffer(buffer), false));
  };
  for (let at = 0; next !== null; ) {
    const bytes = await next;
    at += sliceBytes;
    next = at < blob.size ? read(at) : null;
    // A read left running when this one fails is not waited for; keep its failure quiet.
    next?.catch(() => {});
    reader.push(new Uint8Array(bytes));
    if (release) {
      held.push(bytes);
      releaseDone();
    }
  }
  reader.push(NO_BYTES, true);
  if (release) releaseDone();
}
