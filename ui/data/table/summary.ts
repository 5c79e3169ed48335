import { formatStat } from "./cells";
import type { DatasetProfile, FieldProfile } from "./types";

export interface DatasetSummaryOptions {
  /** True only for a file attached to one question and not saved. */
  temporary?: boolean;
  /** Name shown for a temporary file; the profile's source name when empty. */
  fileName?: string;
  /** Rows stored for querying; shown whenever given, zero included. */
  storedRows?: number;
  integrationId?: string;
  /** The feed/knowledge line appears only when this is given. */
  aiFeed?: boolean;
  knowledge?: boolean;
}

export const SUMMARY_MAX_CHARS = 8000;
const MAX_FIELD_LINES = 60;
const SAMPLE_ROWS_TEMPORARY = 5;
const SAMPLE_ROWS_IMPORTED = 3;
const NONE = "\u2014";

function fieldLine(field: FieldProfile): string {
  let line = `- ${field.name} [${field.kind}]`;
  if (field.kind === "number") {
    line += ` min=${formatStat(field.min)} max=${formatStat(field.max)} mean=${formatStat(field.mean)} sum=${formatStat(field.sum)}`;
  } else if (field.kind === "date") {
    line += ` from=${field.first ?? NONE} to=${field.last ?? NONE}`;
  } else {
    line += ` distinct=${field.distinct}`;
  }
  if (field.top.length > 0) {
    line += "; top: " + field.top.slice(0, 3).map((entry) => `${entry.value} (${entry.count})`).join(", ");
  }
  return line;
}

/** A preview row as compact JSON with the headers as keys, in header order, each once. */
function sampleRowJson(headers: readonly string[], row: Record<string, string>): string {
  const seen = new Set<string>();
  const parts: string[] = [];
  const own = Object.prototype.hasOwnProperty;
  for (const header of headers) {
    if (seen.has(header)) continue;
    seen.add(header);
    const value = own.call(row, header) ? (row[header] ?? "") : "";
    parts.push(`${JSON.stringify(header)}:${JSON.stringify(value)}`);
  }
  return `{${parts.join(",")}}`;
}

/**
 * The text that tells the agent about a table instead of its rows: size, every field with its
 * statistics, a few sample rows and what the agent may do with the data. Capped at 8,000
 * characters plus a "\n…" mark.
 */
export function describeDataset(profile: DatasetProfile, options: DatasetSummaryOptions = {}): string {
  const temporary = options.temporary === true;
  const lines: string[] = [];
  lines.push(
    temporary
      ? `Attached file (temporary analysis only \u2014 NOT saved): ${options.fileName || profile.sourceName}`
      : `Imported dataset (already saved \u2014 do not import it again): ${profile.sourceName}`,
  );
  const stored = options.storedRows === undefined || options.storedRows === null ? "" : ` (${options.storedRows} stored for querying)`;
  lines.push(`Rows: ${profile.rowCount}${stored}; fields: ${profile.headers.length}`);
  if (options.integrationId) lines.push(`Integration id: ${options.integrationId}`);
  if (options.aiFeed !== undefined && options.aiFeed !== null) {
    lines.push(`AI Feed: ${options.aiFeed ? "on" : "off"}; AI Knowledge: ${options.knowledge === true ? "indexed" : "not indexed"}`);
  }
  lines.push("Field profile:");
  for (const field of profile.fields.slice(0, MAX_FIELD_LINES)) lines.push(fieldLine(field));
  if (profile.fields.length > MAX_FIELD_LINES) lines.push(`\u2026 ${profile.fields.length - MAX_FIELD_LINES} more fields`);
  if (profile.preview.length > 0) {
    const k = Math.min(profile.preview.length, temporary ? SAMPLE_ROWS_TEMPORARY : SAMPLE_ROWS_IMPORTED);
    lines.push(`Sample rows (first ${k}):`);
    for (const row of profile.preview.slice(0, k)) lines.push(sampleRowJson(profile.headers, row));
  }
  lines.push(
    temporary
      ? "Rules: answer from this profile and the sample rows; never print the full dataset or raw rows; do not save, upload or import this file unless the user explicitly asks to."
      : "Rules: answer from this profile; never print the full dataset or raw rows; do not create a report unless the user explicitly asks for one.",
  );
  const text = lines.join("\n");
  return text.length > SUMMARY_MAX_CHARS ? `${text.slice(0, SUMMARY_MAX_CHARS)}\n\u2026` : text;
}

/** The question a field button on a dataset card sends. */
export function suggestFieldPrompt(profile: DatasetProfile, field: FieldProfile): string {
  const source = profile.sourceName;
  const name = field.name;
  switch (field.kind) {
    case "number":
      return `In ${source}, analyse "${name}": distribution, min/max/average, and any outliers. Do not print the dataset.`;
    case "date":
      return `In ${source}, show the trend over "${name}". Do not print the dataset.`;
    case "boolean":
      return `In ${source}, break down "${name}" by value. Do not print the dataset.`;
    default:
      return `In ${source}, show the top values and counts for "${name}" and what stands out. Do not print the dataset.`;
  }
}

const DOMAINS: readonly (readonly [string, readonly string[]])[] = [
  ["sales transactions", ["order", "revenue", "invoice", "sales", "customer", "amount", "total", "quantity", "product", "sku"]],
  ["financial records", ["account", "debit", "credit", "balance", "ledger", "expense", "tax", "payment", "budget"]],
  ["inventory or stock data", ["stock", "warehouse", "inventory", "item", "supplier", "reorder", "units"]],
  ["people or HR data", ["employee", "staff", "department", "salary", "role", "hire", "leave", "manager"]],
  ["marketing or campaign data", ["campaign", "click", "impression", "channel", "lead", "conversion", "spend"]],
  ["customer support data", ["ticket", "case", "issue", "priority", "resolution", "sla"]],
  ["logistics or delivery data", ["shipment", "delivery", "carrier", "tracking", "route", "dispatch"]],
];

/**
 * Guesses what a table is about from its column names by keyword substrings; the category
 * with most distinct keyword hits wins, ties going to the earlier one. Null when none match.
 */
export function guessDatasetDomain(headers: readonly string[]): string | null {
  const text = headers.join(" ").toLowerCase();
  let guess: string | null = null;
  let best = 0;
  for (const [category, keywords] of DOMAINS) {
    const score = keywords.filter((keyword) => text.includes(keyword)).length;
    if (score > best) {
      guess = category;
      best = score;
    }
  }
  return guess;
}
