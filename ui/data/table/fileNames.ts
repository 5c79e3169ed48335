/** True for names ending in .csv, .xlsx or .xls, in any letter case. */
export function isTabularFileName(name: string): boolean {
  return /\.(csv|xlsx|xls)$/i.test(name);
}

/** True for names ending in .xlsx or .xls, in any letter case. */
export function isWorkbookFileName(name: string): boolean {
  return /\.(xlsx|xls)$/i.test(name);
}

/**
 * Drops the last extension ("sales.2024.csv" → "sales.2024"). A name that would become empty
 * (".csv") or a trailing dot ("notes.") is returned unchanged.
 */
export function stripExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  if (dot < 0 || dot === name.length - 1) return name;
  const stripped = name.slice(0, dot);
  return stripped === "" ? name : stripped;
}
