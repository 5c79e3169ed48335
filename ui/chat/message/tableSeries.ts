import { createContext } from "react";
import { detectDateSeries } from "../../components/chart/dateSeries";
import type { LineSeries } from "../../components/chart/LineChart";

/**
 * Whether Markdown tables whose rows run over dates get a line chart above them. Reports turn it
 * on for their monthly figures; in the chat a trend comes with its own chart, so it stays off.
 */
export const DateTablesAsCharts = createContext(false);

export interface TableSeries {
  labels: string[];
  times: number[];
  series: LineSeries[];
}

const FIGURE = /^-?(\d{1,3}(,\d{3})+|\d+)(\.\d+)?$/;
const MAX_SERIES = 4;

/** A figure as the answers write it (1,204.50); null for an empty cell, NaN for anything else. */
function figure(cell: string): number | null {
  if (cell === "" || cell === "—") return null;
  return FIGURE.test(cell) ? Number(cell.replace(/,/g, "")) : NaN;
}

/**
 * The lines a table holds: its first column a date series, each later column of plain figures
 * (a percent or a currency sign is not one) a line of its own, at most four.
 */
export function tableSeries(cells: readonly (readonly string[])[]): TableSeries | null {
  const [head, ...body] = cells;
  if (!head || head.length < 2) return null;
  const labels = body.map((row) => row[0] ?? "");
  const dated = detectDateSeries(labels);
  if (!dated) return null;
  const series: LineSeries[] = [];
  for (let col = 1; col < head.length && series.length < MAX_SERIES; col++) {
    const shown = body.map((row) => row[col] ?? "");
    const values = shown.map(figure);
    if (values.some((v) => Number.isNaN(v)) || values.every((v) => v === null)) continue;
    series.push({ name: head[col], values, shown });
  }
  return series.length > 0 ? { labels, times: dated.times, series } : null;
}
