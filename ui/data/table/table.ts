import { decodeUtf8, scanCsv, sniffDelimiter } from "./csv";
import { isWorkbookFileName } from "./fileNames";
import { normaliseHeaders, rowMap } from "./rows";
import type { TableData, TableFile } from "./types";
import { readWorkbookGrid } from "./workbook";

/** Builds a table from its rows, the first being the header row. */
export function tableFromRows(rows: Iterable<readonly string[]>): TableData {
  let headers: string[] | null = null;
  const data: Record<string, string>[] = [];
  for (const cells of rows) {
    if (headers === null) headers = normaliseHeaders(cells);
    else data.push(rowMap(headers, cells));
  }
  return { headers: headers ?? [], rows: data };
}

/** Reads CSV text (delimiter sniffed) into a table without holding the intermediate rows. */
export function tableFromCsvText(text: string): TableData {
  let headers: string[] | null = null;
  const data: Record<string, string>[] = [];
  scanCsv(text, sniffDelimiter(text), (cells) => {
    if (headers === null) headers = normaliseHeaders(cells);
    else data.push(rowMap(headers, cells));
  });
  return { headers: headers ?? [], rows: data };
}

/**
 * Reads a CSV file or the first sheet of a workbook. Fails, with the original error, when the
 * bytes cannot be read or the workbook cannot be parsed; nothing else fails.
 */
export async function readTable(file: TableFile): Promise<TableData> {
  const bytes = await file.arrayBuffer();
  if (isWorkbookFileName(file.name)) return tableFromRows(await readWorkbookGrid(bytes));
  return tableFromCsvText(decodeUtf8(bytes));
}
