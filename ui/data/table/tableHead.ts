import { cellOf, type CsvRowView } from "./csv";
import { CsvPieceReader, readCsvBytes, readCsvSlices } from "./csvStream";
import { isWorkbookFileName } from "./fileNames";
import { profiledShape } from "./profileFile";
import { normaliseHeaders, rowMap } from "./rows";
import { readTable } from "./table";
import type { TableFile } from "./types";

/** The start of a table: its headers, its first data rows, and how many data rows it has in all. */
export interface TableHead {
  headers: string[];
  rows: Record<string, string>[];
  rowCount: number;
}

const cellsOf = (row: CsvRowView) => Array.from({ length: row.count }, (_, c) => cellOf(row, c));

async function readCsvHead(file: TableFile, limit: number, known?: { rowCount: number; headers: string[] }): Promise<TableHead> {
  let headers: string[] | null = null;
  const rows: Record<string, string>[] = [];
  let count = 0;
  const reader = new CsvPieceReader((row) => {
    if (headers === null) headers = normaliseHeaders(cellsOf(row));
    else if (count++ < limit) rows.push(rowMap(headers, cellsOf(row)));
  });
  // With the count known, reading stops once the rows wanted are in; otherwise it goes on to the
  // end, counting rows without keeping them.
  const enough = known ? () => count >= limit : undefined;
  const blob = file as Partial<Blob>;
  if (typeof blob.slice === "function") await readCsvSlices(blob as Blob, reader, enough, 256 * 1024);
  else readCsvBytes(await file.arrayBuffer(), reader, enough);
  const found: string[] = headers ?? [];
  if (!known || count < limit) return { headers: found, rows, rowCount: count };
  const same = known.headers.length === found.length && known.headers.every((h, i) => h === found[i]);
  return same ? { headers: found, rows, rowCount: known.rowCount } : readCsvHead(file, limit);
}

/**
 * Reads a CSV file's or a workbook's headers, its first `limit` data rows (as `readTable` gives
 * them) and its data-row count, holding no more rows than that. A CSV file already profiled is
 * only read as far as those rows; one that was not is read to the end to count its rows. A
 * failure is `readTable`'s.
 */
export async function readTableHead(file: TableFile, limit: number): Promise<TableHead> {
  if (isWorkbookFileName(file.name)) {
    const table = await readTable(file);
    return { headers: table.headers, rows: table.rows.slice(0, limit), rowCount: table.rows.length };
  }
  return readCsvHead(file, limit, profiledShape(file));
}
