import { useEffect, useRef } from "react";
import type uPlot from "uplot";
import { chartColors, onSchemeChange, withAlpha } from "./theme";
import { loadUplot } from "./uplot";
import "./chart.css";

export interface LineSeries {
  name: string;
  values: readonly (number | null)[];
  /** Each value as the answer writes it, for the hover read-out. */
  shown: readonly string[];
}

export interface LineChartProps {
  /** Each point's label as the answer gives it; the axis and the read-out use these. */
  labels: readonly string[];
  /** Each point's place on the time axis (UTC milliseconds), ascending. */
  times: readonly number[];
  series: readonly LineSeries[];
  /** A figure of the value axis. */
  format(value: number): string;
  /** Handed the drawn canvas (axes and lines), for copying the chart as an image. */
  onCanvas?(canvas: HTMLCanvasElement | null): void;
  height?: number;
}

/** At most one axis label per 80 pixels, always the first point's; each tick sits on a point. */
function tickTimes(times: readonly number[], width: number): number[] {
  const room = Math.max(2, Math.floor(width / 80));
  const step = Math.ceil(times.length / room);
  return times.filter((_, i) => i % step === 0);
}

function readOut(tip: HTMLDivElement, labels: readonly string[], series: readonly LineSeries[], colors: string[], idx: number) {
  tip.replaceChildren();
  const head = document.createElement("div");
  head.className = "line-chart-tip-label";
  head.textContent = labels[idx];
  tip.append(head);
  series.forEach((s, i) => {
    const row = document.createElement("div");
    const swatch = document.createElement("span");
    swatch.className = "line-chart-swatch";
    swatch.style.background = colors[i % colors.length];
    row.append(swatch, `${s.name}: ${s.shown[idx] ?? ""}`);
    tip.append(row);
  });
}

/**
 * A series over dates as lines (uPlot, on a canvas), in the palette's colours, redrawn when the
 * system switches between light and dark or the box changes width. Hovering shows the point's
 * label and values as the answer writes them.
 */
export function LineChart({ labels, times, series, format, onCanvas, height = 220 }: LineChartProps) {
  const box = useRef<HTMLDivElement>(null);
  const latest = useRef({ labels, times, series, format, onCanvas });
  latest.current = { labels, times, series, format, onCanvas };

  useEffect(() => {
    const element = box.current;
    if (!element) return;
    let plot: uPlot | null = null;
    let gone = false;
    const tip = document.createElement("div");
    tip.className = "line-chart-tip";
    tip.setAttribute("data-testid", "line-chart-tip");

    const draw = async () => {
      const UPlot = await loadUplot();
      if (gone) return;
      plot?.destroy();
      const { labels, times, series, format } = latest.current;
      const colors = chartColors();
      const labelAt = new Map(times.map((t, i) => [t, labels[i]]));
      const opts: uPlot.Options = {
        width: Math.max(200, element.clientWidth),
        height,
        legend: { show: false },
        scales: { x: { time: false } },
        cursor: { drag: { x: false, y: false }, points: { size: 8 } },
        axes: [
          {
            stroke: colors.muted,
            grid: { show: false },
            ticks: { stroke: colors.line },
            splits: (u) => tickTimes(times, u.width),
            values: (_u, splits) => splits.map((t) => labelAt.get(t) ?? ""),
          },
          {
            stroke: colors.muted,
            grid: { stroke: colors.line, width: 1 },
            ticks: { show: false },
            values: (_u, splits) => splits.map(format),
            size: (_u, values) => Math.max(40, ...(values ?? []).map((v) => String(v).length * 7 + 16)),
          },
        ],
        series: [
          {},
          ...series.map((s, i) => ({
            label: s.name,
            stroke: colors.series[i % colors.series.length],
            width: 2,
            fill: series.length === 1 ? withAlpha(colors.series[0], 0.12) : undefined,
            points: { show: times.length <= 40, size: 5 },
          })),
        ],
        hooks: {
          setCursor: [
            (u) => {
              const idx = u.cursor.idx;
              if (idx == null || u.cursor.left == null || u.cursor.left < 0) {
                tip.style.display = "none";
                return;
              }
              readOut(tip, labels, series, colors.series, idx);
              tip.style.display = "block";
              const left = u.valToPos(times[idx], "x");
              const flip = left > u.over.clientWidth / 2;
              tip.style.left = flip ? "" : `${left + 12}px`;
              tip.style.right = flip ? `${u.over.clientWidth - left + 12}px` : "";
              tip.style.top = "8px";
            },
          ],
        },
      };
      const data: uPlot.AlignedData = [Float64Array.from(times), ...series.map((s) => s.values.map((v) => v ?? null))];
      plot = new UPlot(opts, data, element);
      plot.over.append(tip);
      latest.current.onCanvas?.(plot.ctx.canvas);
    };
    const redraw = () => void draw().catch(() => undefined);
    redraw();
    const stopScheme = onSchemeChange(redraw);
    const resize =
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver(() => {
            if (plot && Math.abs(plot.width - element.clientWidth) > 1) plot.setSize({ width: Math.max(200, element.clientWidth), height });
          });
    resize?.observe(element);
    return () => {
      gone = true;
      stopScheme();
      resize?.disconnect();
      plot?.destroy();
      latest.current.onCanvas?.(null);
    };
  }, [labels, times, series, format, height]);

  return <div ref={box} className="line-chart" data-testid="line-chart" />;
}
