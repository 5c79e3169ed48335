const QUOTE = 0x22;
const LF = 0x0a;
const CR = 0x0d;

function isBlankRow(fields: string[]): boolean {
  for (const field of fields) {
    if (field.length !== 0 && field.trim().length !== 0) return false;
  }
  return true;
}

/**
 * The CSV reader in streaming form: calls `onRow` with each row that is not blank, in order,
 * without ever holding the whole list of rows. Quotes may open anywhere in a field, doubled
 * quotes inside them are one quote, carriage returns outside quotes are dropped (so a file with
 * lone CR line ends reads as one row), and an unterminated quote runs to the end of the text.
 * Plain stretches are copied with one slice each rather than character by character, which is
 * what keeps this at parse speed on files of tens of megabytes.
 */
export function scanCsv(text: string, delimiter: string, onRow: (fields: string[]) => void): void {
  const delim = delimiter.charCodeAt(0);
  const end = text.length;
  let row: string[] = [];
  let field = "";
  let start = 0;
  let i = 0;
  const finishRow = () => {
    if (!isBlankRow(row)) onRow(row);
    row = [];
  };
  while (i < end) {
    const c = text.charCodeAt(i);
    if (c === delim && c !== QUOTE) {
      row.push(field + text.slice(start, i));
      field = "";
      start = ++i;
    } else if (c === LF) {
      row.push(field + text.slice(start, i));
      field = "";
      start = ++i;
      finishRow();
    } else if (c === CR) {
      field += text.slice(start, i);
      start = ++i;
    } else if (c === QUOTE) {
      field += text.slice(start, i);
      i++;
      // Inside quotes: copy up to each quote; a doubled quote is one literal quote.
      for (;;) {
        const close = text.indexOf('"', i);
        if (close === -1) {
          field += text.slice(i);
          i = end;
          break;
        }
        field += text.slice(i, close);
        if (text.charCodeAt(close + 1) === QUOTE) {
          field += '"';
          i = close + 2;
        } else {
          i = close + 1;
          break;
        }
      }
      start = i;
    } else {
      i++;
    }
  }
  field += text.slice(start, end);
  if (field.length !== 0 || row.length !== 0) {
    row.push(field);
    finishRow();
  }
}

/** Parses CSV text into rows of untrimmed fields; blank and whitespace-only rows are left out. */
export function parseCsv(text: string, delimiter = ","): string[][] {
  const rows: string[][] = [];
  scanCsv(text, delimiter, (fields) => rows.push(fields));
  return rows;
}

const CANDIDATES = [",", "\t", ";", "|"] as const;

function firstNonBlankLine(text: string): string {
  let pos = 0;
  while (pos < text.length) {
    let next = text.indexOf("\n", pos);
    if (next === -1) next = text.length;
    const line = text.slice(pos, next > pos && text.charCodeAt(next - 1) === CR ? next - 1 : next);
    if (/\S/.test(line)) return line;
    pos = next + 1;
  }
  return "";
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
  const line = firstNonBlankLine(text);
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
