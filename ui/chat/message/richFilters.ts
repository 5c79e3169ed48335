/**
 * The agent sometimes echoes the stored rows of imported files back as tables or charts
 * (labelled "{source} - Row {n}", or with the import's bookkeeping columns); those are noise.
 */
type Json = Record<string, unknown>;

const RAW_COLUMNS = new Set([
  "headers", "total rows", "stored rows", "record key", "record_key", "raw_data", "note", "label", "data type",
]);
const ROW_LABEL = /row\s+\d/i;
const STORAGE_NOTE = /all \d+ rows stored|truncated\. showing/i;

function text(value: unknown): string {
  return value == null ? "" : String(value);
}

function firstNonEmpty(obj: Json, keys: string[]): string {
  for (const key of keys) {
    const v = text(obj[key]);
    if (v) return v;
  }
  return "";
}

export function listOf(value: unknown): Json[] {
  return Array.isArray(value) ? value.filter((v): v is Json => !!v && typeof v === "object") : [];
}

export function isRawRowTable(component: Json): boolean {
  const columns = Array.isArray(component.columns) ? component.columns : [];
  if (columns.some((c) => RAW_COLUMNS.has(text(c).toLowerCase()))) return true;
  const rows = listOf(component.rows);
  if (rows.length > 50) return true;
  return rows.length > 0 && rows.every((r) => ROW_LABEL.test(firstNonEmpty(r, ["label", "Label", "name", "Name"])));
}

export function isRowIndexChart(component: Json): boolean {
  const points = listOf(component.data);
  return points.length > 0 && points.every((p) => ROW_LABEL.test(firstNonEmpty(p, ["label", "name", "x"])));
}

export function noteText(component: Json): string {
  return firstNonEmpty(component, ["content", "message", "description"]);
}

export function isStorageNote(component: Json): boolean {
  return STORAGE_NOTE.test(noteText(component));
}

/** A note without its own text is made of its items: "label: value · label: value". */
export function noteDisplayText(component: Json): string {
  const own = noteText(component);
  if (own) return own;
  return listOf(component.items)
    .map((item) => {
      const label = firstNonEmpty(item, ["label", "name"]);
      const value = firstNonEmpty(item, ["status", "value"]);
      return `${label}: ${value}`.trim();
    })
    .join(" · ");
}

export interface ChartBar {
  label: string;
  value: number;
  percent: number;
}

export interface ChartPoint {
  label: string;
  value: number;
}

/** Every point of a chart: its label (else "Item {n}") and its value read as a number, else 0. */
export function chartPoints(component: Json): ChartPoint[] {
  return listOf(component.data).map((p, i) => {
    const raw = [p.value, p.count, p.y].find((v) => v != null);
    const n = Number(raw);
    return {
      label: firstNonEmpty(p, ["label", "name", "x", "date"]) || `Item ${i + 1}`,
      value: raw == null || typeof raw === "boolean" || Number.isNaN(n) ? 0 : n,
    };
  });
}

export function chartBars(component: Json): ChartBar[] {
  const points = chartPoints(component).slice(0, 12);
  const max = Math.max(1, ...points.map((p) => p.value));
  return points.map((p) => ({ ...p, percent: Math.max(2, (p.value / max) * 100) }));
}

export interface RichGroups {
  metrics: Json[];
  notes: Json[];
  charts: Json[];
  tables: Json[];
}

export function groupComponents(response: unknown): RichGroups {
  const components = listOf((response as Json | null)?.components);
  const of = (...types: string[]) => components.filter((c) => types.includes(text(c.type)));
  return {
    metrics: of("metric").slice(0, 8),
    notes: of("text", "status", "alert").filter((c) => !isStorageNote(c)).slice(0, 4),
    charts: of("chart").filter((c) => !isRowIndexChart(c)),
    tables: of("table").filter((c) => !isRawRowTable(c)),
  };
}

export function cellText(value: unknown): string {
  if (value == null) return "—";
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}

const PLAIN_NUMBER = /^-?(\d{1,3}(,\d{3})+|\d+)(\.(\d+))?$/;

/** A cell read as a number with the decimals it was written with; null when it is not one. */
function numberOf(value: unknown): { n: number; decimals: number } | null {
  if (typeof value === "number") {
    if (!Number.isFinite(value)) return null;
    const text = String(value);
    const dot = text.indexOf(".");
    return { n: value, decimals: dot === -1 || text.includes("e") ? 0 : text.length - dot - 1 };
  }
  if (typeof value !== "string") return null;
  const match = PLAIN_NUMBER.exec(value.trim());
  if (!match) return null;
  return { n: Number(value.trim().replace(/,/g, "")), decimals: match[4]?.length ?? 0 };
}

/**
 * One number format for a column: when every value there is a number, each is written grouped
 * with the column's largest count of decimals (at most `maxDecimals`); anything else as text.
 */
export function columnFormat(values: readonly unknown[], maxDecimals = 4): (value: unknown) => string {
  const present = values.filter((v) => v != null && v !== "");
  const numbers = present.map(numberOf);
  if (present.length === 0 || numbers.some((n) => n === null)) return cellText;
  const decimals = Math.min(maxDecimals, Math.max(...numbers.map((n) => n!.decimals)));
  const format = new Intl.NumberFormat(undefined, { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
  return (value) => {
    const parsed = numberOf(value);
    return parsed ? format.format(parsed.n) : cellText(value);
  };
}
