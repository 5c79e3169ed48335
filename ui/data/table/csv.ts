import { isWhiteSpace } from "./cells";

const QUOTE = 0x22;
const LF = 0x0a;
const CR = 0x0d;

/**
 * One row as the reader sees it, reused from row to row: cell c is the range
 * [starts[c], ends[c]) of the text, or, when quotes or dropped carriage returns made it more
 * than one stretch, the string texts[c]. Consumers that only need a few cells as strings (the
 * profiler needs most of them only as numbers or as "empty or not") never pay for the copies.
 */
export interface CsvRowView {
  readonly text: string;
  count: number;
  starts: number[];
  ends: number[];
  texts: (string | null)[];
}

/** Cell c of a row view as a string. */
export function cellOf(row: CsvRowView, c: number): string {
  return row.texts[c] ?? row.text.slice(row.starts[c], row.ends[c]);
}

function isBlankCell(row: CsvRowView, c: number): boolean {
  const own = row.texts[c];
  if (own !== null) return own.trim().length === 0;
  const text = row.text;
  for (let i = row.starts[c], end = row.ends[c]; i < end; i++) {
    if (!isWhiteSpace(text.charCodeAt(i))) return false;
  }
  return true;
}

function isBlankRow(row: CsvRowView): boolean {
  for (let c = 0; c < row.count; c++) if (!isBlankCell(row, c)) return false;
  return true;
}

/**
 * The CSV reader in streaming form: calls `onRow` with each row that is not blank, in order,
 * without ever holding the list of rows. With `final` false the text is only a piece of a longer
 * one: the row that the piece leaves unfinished is not reported, and the return value is where
 * it starts, so the caller can read it again with the next piece in front. Every reported row
 * ends at a line feed outside quotes, where the reader holds no state, so reading a text piece by
 * piece reports the very rows that reading it whole does. Quotes may open anywhere in a field, doubled quotes
 * inside them are one quote, carriage returns outside quotes are dropped (so a file with lone
 * CR line ends reads as one row), and an unterminated quote runs to the end of the text.
 *
 * Rather than looking at every character, the reader keeps the position of the next quote,
 * delimiter, line feed and carriage return (each found with indexOf, which engines run far
 * faster than a character loop) and jumps to the nearest; every position is searched for each
 * of the four at most once. A field made of one stretch (plain, or wholly inside one pair of
 * quotes) stays a range of the text; only the others are built as strings.
 */
export function scanCsvRows(text: string, delimiter: string, onRow: (row: CsvRowView) => void, final = true): number {
  const end = text.length;
  const delim = delimiter.charAt(0) || ",";
  const delimCode = delim.charCodeAt(0);
  const row: CsvRowView = { text, count: 0, starts: [], ends: [], texts: [] };
  // The current field: the range [rangeStart, rangeEnd) while it is one stretch, else `built`.
  // (Kept as plain locals, not behind helper closures: this loop runs once per field.)
  let rangeStart = 0;
  let rangeEnd = 0;
  let built: string | null = null;
  let nextQuote = indexOrEnd(text, '"', 0);
  let nextDelim = delimCode === QUOTE ? end : indexOrEnd(text, delim, 0);
  let nextLf = indexOrEnd(text, "\n", 0);
  let nextCr = indexOrEnd(text, "\r", 0);
  let start = 0;
  let i = 0;
  let rowStart = 0;
  // The rest of a line without quotes or stray carriage returns needs only the delimiter search.
  const lineFastPath = delimCode !== QUOTE && delimCode !== LF && delimCode !== CR;
  for (;;) {
    // The usual quoted field, '"…"' right before a delimiter or line end, in one search; any
    // other shape (doubled quotes, text after the closing quote) goes the general way below.
    // Checked before the other positions are brought up to date: a row of quoted fields then
    // needs no search but the closing quote's.
    if (lineFastPath && start === i && built === null && rangeStart === rangeEnd && text.charCodeAt(i) === QUOTE) {
      const close = text.indexOf('"', i + 1);
      const after = close === -1 ? -1 : text.charCodeAt(close + 1);
      const lineEnd = after === LF ? close + 2 : after === CR && text.charCodeAt(close + 2) === LF ? close + 3 : -1;
      if (after === delimCode || lineEnd !== -1) {
        const n = row.count++;
        row.starts[n] = close === i + 1 ? 0 : i + 1;
        row.ends[n] = close === i + 1 ? 0 : close;
        row.texts[n] = null;
        if (lineEnd === -1) {
          start = i = close + 2;
        } else {
          if (!isBlankRow(row)) onRow(row);
          row.count = 0;
          start = i = rowStart = lineEnd;
        }
        continue;
      }
    }
    if (nextQuote < i) nextQuote = indexOrEnd(text, '"', i);
    if (nextLf < i) nextLf = indexOrEnd(text, "\n", i);
    if (nextCr < i) nextCr = indexOrEnd(text, "\r", i);
    if (lineFastPath && start === i && built === null && rangeStart === rangeEnd &&
      nextLf < end && nextQuote > nextLf && nextCr >= nextLf - 1) {
      const stop = nextCr === nextLf - 1 ? nextCr : nextLf;
      let fieldStart = i;
      if (nextDelim < i) nextDelim = indexOrEnd(text, delim, i);
      while (nextDelim < stop) {
        const n = row.count++;
        row.starts[n] = fieldStart;
        row.ends[n] = nextDelim;
        row.texts[n] = null;
        fieldStart = nextDelim + 1;
        nextDelim = indexOrEnd(text, delim, fieldStart);
      }
      const n = row.count++;
      row.starts[n] = fieldStart;
      row.ends[n] = stop;
      row.texts[n] = null;
      if (!isBlankRow(row)) onRow(row);
      row.count = 0;
      start = i = rowStart = nextLf + 1;
      continue;
    }
    if (nextDelim < i) nextDelim = indexOrEnd(text, delim, i);
    let at = nextQuote;
    if (nextDelim < at) at = nextDelim;
    if (nextLf < at) at = nextLf;
    if (nextCr < at) at = nextCr;
    const last = at >= end;
    if (last) at = end;
    // Add the plain stretch [start, at) to the field.
    if (start !== at) {
      if (built !== null) built += text.slice(start, at);
      else if (rangeStart === rangeEnd) {
        rangeStart = start;
        rangeEnd = at;
      } else if (start === rangeEnd) rangeEnd = at;
      else built = text.slice(rangeStart, rangeEnd) + text.slice(start, at);
    }
    if (last) {
      if (!final) return rowStart;
      break;
    }
    const c = text.charCodeAt(at);
    if ((c === delimCode && c !== QUOTE) || c === LF) {
      const n = row.count++;
      row.starts[n] = rangeStart;
      row.ends[n] = rangeEnd;
      row.texts[n] = built;
      rangeStart = rangeEnd = 0;
      built = null;
      if (c !== delimCode) {
        if (!isBlankRow(row)) onRow(row);
        row.count = 0;
        rowStart = at + 1;
      }
      start = i = at + 1;
    } else if (c === CR) {
      start = i = at + 1;
    } else {
      // Inside quotes: copy up to each quote; a doubled quote is one literal quote.
      i = at + 1;
      for (;;) {
        const close = text.indexOf('"', i);
        const stop = close === -1 ? end : close;
        if (stop !== i) {
          if (built !== null) built += text.slice(i, stop);
          else if (rangeStart === rangeEnd) {
            rangeStart = i;
            rangeEnd = stop;
          } else if (i === rangeEnd) rangeEnd = stop;
          else built = text.slice(rangeStart, rangeEnd) + text.slice(i, stop);
        }
        if (close === -1) {
          i = end;
          break;
        }
        if (text.charCodeAt(close + 1) === QUOTE) {
          built = (built ?? text.slice(rangeStart, rangeEnd)) + '"';
          i = close + 2;
        } else {
          i = close + 1;
          break;
        }
      }
      start = i;
    }
  }
  if (built !== null || rangeStart !== rangeEnd || row.count !== 0) {
    const n = row.count++;
    row.starts[n] = rangeStart;
    row.ends[n] = rangeEnd;
    row.texts[n] = built;
    if (!isBlankRow(row)) onRow(row);
  }
  return end;
}

function indexOrEnd(text: string, ch: string, from: number): number {
  const at = text.indexOf(ch, from);
  return at === -1 ? text.length : at;
}

/** The reader with every cell as a string: `onRow` gets a fresh list of fields per row. */
export function scanCsv(text: string, delimiter: string, onRow: (fields: string[]) => void): void {
  scanCsvRows(text, delimiter, (row) => {
    const fields = new Array<string>(row.count);
    for (let c = 0; c < row.count; c++) fields[c] = cellOf(row, c);
    onRow(fields);
  });
}

/** Parses CSV text into rows of untrimmed fields; blank and whitespace-only rows are left out. */
export function parseCsv(text: string, delimiter = ","): string[][] {
  const rows: string[][] = [];
  scanCsv(text, delimiter, (fields) => rows.push(fields));
  return rows;
}

const CANDIDATES = [",", "\t", ";", "|"] as const;

// One object for every line (a literal in the loop would make a new RegExp per line).
const VISIBLE = /\S/;

/** The first line holding a non-blank character, or null when the piece has none that ends in it. */
function firstNonBlankLine(text: string, complete: boolean): string | null {
  let pos = 0;
  while (pos < text.length) {
    let next = text.indexOf("\n", pos);
    if (next === -1) {
      if (!complete) return null;
      next = text.length;
    }
    const line = text.slice(pos, next > pos && text.charCodeAt(next - 1) === CR ? next - 1 : next);
    if (VISIBLE.test(line)) return line;
    pos = next + 1;
  }
  return complete ? "" : null;
}

function countOf(line: string, ch: string): number {
  let count = 0;
  for (let at = line.indexOf(ch); at !== -1; at = line.indexOf(ch, at + 1)) count++;
  return count;
}

/**
 * Picks the delimiter that occurs most often in the first non-blank line: comma, tab, semicolon
 * or vertical bar, ties going to the earlier one, comma when none occurs. Quotes are not
 * considered, so a quoted header full of commas can outvote the real delimiter.
 */
export function sniffDelimiter(text: string): string {
  return sniffDelimiterOf(text, true) as string;
}

/** `sniffDelimiter` on the start of a text: null while that start cannot decide it yet. */
export function sniffDelimiterOf(text: string, complete: boolean): string | null {
  const line = firstNonBlankLine(text, complete);
  return line === null ? null : delimiterOfLine(line);
}

/** The delimiter `sniffDelimiter` picks for a file whose first non-blank line is `line`. */
export function delimiterOfLine(line: string): string {
  let best: string = CANDIDATES[0];
  let bestCount = countOf(line, best);
  for (const candidate of CANDIDATES.slice(1)) {
    const count = countOf(line, candidate);
    if (count > bestCount) {
      best = candidate;
      bestCount = count;
    }
  }
  return best;
}

/** Decodes file bytes as UTF-8: a leading byte-order mark is dropped and invalid bytes become U+FFFD. */
export function decodeUtf8(bytes: ArrayBuffer | Uint8Array): string {
  return new TextDecoder("utf-8").decode(bytes);
}
