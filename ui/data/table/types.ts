/** A table read from a CSV file or from the first sheet of a workbook. */
export interface TableData {
  /** One per column of the header row; repeated names stay repeated. */
  headers: string[];
  /** Each data row maps a header to its cell text; a missing cell is "". A repeated header keeps the later column. */
  rows: Record<string, string>[];
}

export type FieldKind = "number" | "date" | "boolean" | "text";

export interface TopValue {
  value: string;
  count: number;
}

export interface FieldProfile {
  name: string;
  kind: FieldKind;
  /** Different non-empty values among the first 10,000 non-empty ones. */
  distinct: number;
  /** Rows whose trimmed cell is empty, over all rows. */
  missing: number;
  /** Up to five most frequent values (cut to 60 UTF-16 units), highest count first. */
  top: TopValue[];
  min?: number;
  max?: number;
  sum?: number;
  mean?: number;
  /** Cell texts of the earliest and latest parsable dates. */
  first?: string;
  last?: string;
}

export interface DatasetProfile {
  sourceName: string;
  rowCount: number;
  headers: string[];
  fields: FieldProfile[];
  /** The first five data rows, cells longer than 60 units cut and marked with "…". */
  preview: Record<string, string>[];
}

/** What the user picked or dropped: a DOM File satisfies it, and so does anything Blob-like with a name. */
export interface TableFile {
  name: string;
  type?: string;
  size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}
