import { useMemo, useRef } from "react";
import type { TableRows } from "../export/tableText";
import { ChartActions } from "./ChartActions";
import { LineChart, type LineSeries } from "./LineChart";
import { linePng } from "./png";
import { chartColors } from "./theme";

interface TrendPanelProps {
  /** Shown above the chart when `showTitle`, and always on the copied image and the file's name. */
  title: string;
  showTitle?: boolean;
  labels: readonly string[];
  times: readonly number[];
  series: readonly LineSeries[];
  /** The figures for "Download CSV"; without them the chart offers only "Copy PNG". */
  rows?(): TableRows;
}

/** A line chart over dates with its actions: "Copy PNG" and, when it has its own figures, "Download CSV". */
export function TrendPanel({ title, showTitle = true, labels, times, series, rows }: TrendPanelProps) {
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const format = useMemo(() => {
    const grouped = new Intl.NumberFormat(undefined, { maximumFractionDigits: 2 });
    return (v: number) => grouped.format(v);
  }, []);
  const png = () => (canvas.current ? linePng(title, canvas.current, chartColors()) : Promise.reject(new Error("The chart is not drawn yet")));
  return (
    <div data-testid="trend-chart">
      <div className={`mb-1 flex flex-wrap items-center gap-2 ${showTitle ? "justify-between" : "justify-end"}`}>
        {showTitle && <span className="text-sm font-semibold text-ink">{title}</span>}
        <ChartActions title={title} png={png} rows={rows} />
      </div>
      <div role="img" aria-label={`${title}, ${labels[0]} to ${labels[labels.length - 1]}`}>
        <LineChart labels={labels} times={times} series={series} format={format} onCanvas={(el) => (canvas.current = el)} />
      </div>
    </div>
  );
}
