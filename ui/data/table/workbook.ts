import type { CellObject, WorkSheet } from "@e965/xlsx";

type Reader = typeof import("./xlsx");

let reader: Promise<Reader> | null = null;

/** Loads the workbook reader on first use and keeps it; a failed load is retried next time. */
function loadReader(): Promise<Reader> {
  if (!reader) {
    reader = import("./xlsx").catch((error: unknown) => {
      reader = null;
      throw error;
    });
  }
  return reader;
}

function cellText(xlsx: Reader, cell: CellObject | undefined): string {
  if (!cell || cell.t === "e" || cell.t === "z") return "";
  if (typeof cell.w === "string") return cell.w;
  return cell.v === undefined || cell.v === null ? "" : xlsx.utils.format_cell(cell);
}

function sheetGrid(xlsx: Reader, sheet: WorkSheet): string[][] {
  const ref = sheet["!ref"];
  if (!ref) return [];
  const range = xlsx.utils.decode_range(ref);
  const dense = (sheet as { "!data"?: CellObject[][] })["!data"];
  const grid: string[][] = [];
  for (let r = range.s.r; r <= range.e.r; r++) {
    const line: string[] = [];
    const denseRow = dense?.[r];
    for (let c = range.s.c; c <= range.e.c; c++) {
      const cell = dense ? denseRow?.[c] : (sheet[xlsx.utils.encode_cell({ r, c })] as CellObject | undefined);
      line.push(cellText(xlsx, cell));
    }
    grid.push(line);
  }
  return grid;
}

/**
 * The first sheet's used range as rows of display texts (as the sheet shows them: formatted
 * dates, currency, percentages), every row as wide as the range, blank rows kept, error cells
 * empty. Fails with the reader's own error when the bytes are not a workbook it can parse.
 */
export async function readWorkbookGrid(bytes: ArrayBuffer): Promise<string[][]> {
  const xlsx = await loadReader();
  const workbook = xlsx.read(new Uint8Array(bytes), { type: "array", sheets: 0, dense: true, cellText: true, cellHTML: false });
  const first = workbook.SheetNames[0];
  if (first === undefined) return [];
  // A sheet named "__proto__" ends up as the prototype of the reader's sheet map rather than an
  // own entry; plain property access still finds it, and nothing is written anywhere.
  const sheet = workbook.Sheets[first] as WorkSheet | undefined;
  return sheet && typeof sheet === "object" ? sheetGrid(xlsx, sheet) : [];
}
