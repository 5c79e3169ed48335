/**
 * A table the user takes away: tab-separated text for the clipboard (a spreadsheet pastes it as
 * cells) and CSV for a file (RFC 4180: comma separators, CRLF line ends, quoted fields).
 * Rows are the cells as the screen shows them, header row first.
 */

export type TableRows = readonly (readonly string[])[];

/** A number as a table writes it: a sign, digits, group and decimal marks, perhaps a percent. */
const PLAIN_NUMBER = /^[-+][\d.,\u00a0\u202f ]*\d%?$/;
/** What a spreadsheet reads as the start of a formula (or, for tab and CR, may strip to one). */
const FORMULA_START = /^[=+\-@\t\r]/;

/**
 * A cell a spreadsheet would run as a formula (=, +, -, @, or a tab or carriage return before
 * one) gets a leading apostrophe, so it opens as the text it is. Plain signed numbers such as
 * -1,234.50 or +12% cannot call anything and stay numbers.
 */
export function guardCell(text: string): string {
  if (!FORMULA_START.test(text) || PLAIN_NUMBER.test(text)) return text;
  return `'${text}`;
}

function quoted(text: string, special: RegExp): string {
  return special.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/**
 * Tab-separated, one line per row. A cell holding a tab, a line break or a quote is quoted the
 * CSV way, which the common spreadsheets read on paste, so it stays one cell.
 */
export function toTsv(rows: TableRows): string {
  return rows.map((row) => row.map((cell) => quoted(guardCell(cell), /[\t\r\n"]/)).join("\t")).join("\n");
}

/** RFC 4180 text, every record ended by CRLF. */
export function toCsv(rows: TableRows): string {
  return rows.map((row) => row.map((cell) => quoted(guardCell(cell), /[",\r\n]/)).join(",") + "\r\n").join("");
}

/**
 * The CSV file's bytes: UTF-8 after a byte-order mark. Without the mark Excel opens a CSV in the
 * system's legacy code page and garbles every non-ASCII letter and symbol (€, ü, 東); LibreOffice,
 * Numbers, Google Sheets and the usual CSV readers take the mark as UTF-8 and drop it.
 */
export function csvBytes(rows: TableRows): Uint8Array {
  const body = new TextEncoder().encode(toCsv(rows));
  const bytes = new Uint8Array(body.length + 3);
  bytes.set([0xef, 0xbb, 0xbf]);
  bytes.set(body, 3);
  return bytes;
}

/** A file name from a title: lower-case words of a to z and digits joined by hyphens, ".csv". */
export function csvFileName(title: string): string {
  const slug = title
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-|-$/g, "")
    .slice(0, 80)
    .replace(/-$/, "");
  return `${slug || "table"}.csv`;
}
