/**
 * Header rows and row maps shared by the CSV and workbook readers and by the profiler.
 * Headers come from the user's files, so a column may well be called "__proto__"; it is stored
 * as an own property instead of being handed to the prototype setter.
 */

/** Empty header cells become "column_{n}" (1-based); every other header is kept exactly. */
export function normaliseHeaders(cells: readonly string[]): string[] {
  return cells.map((cell, index) => (cell === "" ? `column_${index + 1}` : cell));
}

export function setCell(row: Record<string, string>, key: string, value: string): void {
  if (key === "__proto__") {
    Object.defineProperty(row, key, { value, writable: true, enumerable: true, configurable: true });
  } else {
    row[key] = value;
  }
}

/** One data row as a map over the headers; short rows are padded with "", extra cells dropped. */
export function rowMap(headers: readonly string[], cells: readonly string[]): Record<string, string> {
  const row: Record<string, string> = {};
  for (let c = 0; c < headers.length; c++) {
    setCell(row, headers[c], c < cells.length ? cells[c] : "");
  }
  return row;
}

/**
 * For each header position, the position whose cell a row map keeps under that header: the
 * last column with the same name, since a later column overwrites an earlier one.
 */
export function effectiveColumns(headers: readonly string[]): number[] {
  const last = new Map<string, number>();
  headers.forEach((header, index) => last.set(header, index));
  return headers.map((header) => last.get(header) as number);
}
