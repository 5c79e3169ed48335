/**
 * Saved reports as the Reports screen holds them, and the one way a report becomes Markdown:
 * whatever shape the agent stored (an object, its JSON text, or Markdown already written).
 */
export interface ReportRecord {
  id: string;
  title: string;
  period: string;
  content: string;
  createdAt: string;
  legacy: boolean;
}

type Json = Record<string, unknown>;

export const REPORT_REQUEST_PROMPT =
  "Create a business report from my live workspace data. First inspect the available sources and decide the most useful metrics, trends, anomalies, and recommendations. Show the report in chat and save it to Reports when complete. Ask me a concise question only if you need a decision before proceeding.";

const MAX_TABLE_ROWS = 100;
const MAX_LIST_ITEMS = 20;

const isObject = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string => (v == null ? "" : typeof v === "string" ? v : typeof v === "object" ? JSON.stringify(v) : String(v));
/** The first member that is present and not empty. */
const first = (o: Json, ...keys: string[]): unknown => {
  for (const k of keys) if (o[k] != null && o[k] !== "") return o[k];
  return undefined;
};
const listOf = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

function componentLines(c: Json): string[] {
  const type = c.type;
  if (type === "metric") {
    const value = c.value == null ? "—" : text(c.value);
    return [`### ${text(first(c, "title")) || "Metric"}`, `**${value}**`, text(first(c, "description")), ""];
  }
  if (type === "text" || type === "alert" || type === "status") {
    const fallback = type === "alert" ? "Alert" : "Finding";
    return [`### ${text(first(c, "title")) || fallback}`, text(first(c, "content", "description", "message")), ""];
  }
  if (type === "table" && Array.isArray(c.columns)) {
    const names = c.columns.map(text);
    const cell = (v: unknown) => text(v).replace(/\|/g, "\\|");
    const rows = listOf(c.rows)
      .slice(0, MAX_TABLE_ROWS)
      .map((r) => `| ${names.map((n) => cell(isObject(r) ? r[n] : undefined)).join(" | ")} |`);
    return [
      `### ${text(first(c, "title")) || "Details"}`,
      `| ${names.join(" | ")} |`,
      `| ${names.map(() => "---").join(" | ")} |`,
      ...rows,
      "",
    ];
  }
  return [];
}

function listLines(heading: string, items: unknown[], keys: string[]): string[] {
  if (items.length === 0) return [];
  const item = (v: unknown) => {
    if (typeof v === "string") return v;
    if (isObject(v)) {
      const named = first(v, ...keys);
      if (named !== undefined) return text(named);
    }
    return JSON.stringify(v);
  };
  return [heading, ...items.slice(0, MAX_LIST_ITEMS).map((v) => `- ${item(v)}`), ""];
}

export function reportToMarkdown(value: unknown, fallbackTitle: string, fallbackPeriod: string): string {
  let report = value;
  if (typeof value === "string") {
    try {
      report = JSON.parse(value);
    } catch {
      return value;
    }
  }
  if (!isObject(report)) return "No report content was saved.";
  const lines = [`# ${text(first(report, "title")) || fallbackTitle}`, "", `_${text(first(report, "period")) || fallbackPeriod}_`, ""];
  const summary = text(first(report, "summary"));
  if (summary) lines.push(summary, "");
  for (const c of listOf(report.components)) if (isObject(c)) lines.push(...componentLines(c));
  lines.push(...listLines("## Key insights", listOf(report.insights), ["title", "description"]));
  lines.push(...listLines("## Recommended next steps", listOf(report.recommendations), ["text", "title"]));
  return lines.join("\n").trim();
}

export function reportFileName(title: string): string {
  const slug = (title || "report")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-|-$/g, "");
  return `${slug || "report"}.md`;
}

export function normaliseReport(doc: Json, now: () => string = () => new Date().toISOString()): ReportRecord {
  const title = text(first(doc, "title")) || "Velmora report";
  const period = text(first(doc, "period"));
  const body = doc.report_json ?? doc.reportJson ?? doc;
  return {
    id: text(first(doc, "$id", "id")),
    title,
    period,
    content: reportToMarkdown(body, title, period),
    createdAt: text(first(doc, "created_at", "createdAt", "$createdAt")) || now(),
    legacy: false,
  };
}

/** The card's preview: Markdown marks blanked, white space folded, the first 220 characters. */
export function reportPreview(content: string): string {
  return content
    .replace(/[#*`>|-]/g, " ")
    .replace(/\s+/g, " ")
    .trim()
    .slice(0, 220);
}
