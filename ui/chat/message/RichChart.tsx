import { useMemo, type ReactNode } from "react";
import { ChartActions } from "../../components/chart/ChartActions";
import { detectDateSeries } from "../../components/chart/dateSeries";
import type { LineSeries } from "../../components/chart/LineChart";
import { barsPng } from "../../components/chart/png";
import { chartColors } from "../../components/chart/theme";
import { TrendPanel } from "../../components/chart/TrendPanel";
import { chartBars, chartPoints, columnFormat } from "./richFilters";

type Json = Record<string, unknown>;

const titleOf = (c: Json) => (c.title == null ? "" : String(c.title)) || "Data overview";

function Frame({ title, actions, children }: { title: string; actions: ReactNode; children: ReactNode }) {
  return (
    <div className="rounded-lg border border-line px-3 py-2" data-testid="rich-chart">
      <div className="mb-2 flex flex-wrap items-center justify-between gap-2">
        <span className="text-sm font-semibold text-ink">{title}</span>
        {actions}
      </div>
      {children}
    </div>
  );
}

/** A series over dates: every point on a line, each value written as the bars would write it. */
function TrendChart({ c, labels, times, values }: { c: Json; labels: string[]; times: number[]; values: number[] }) {
  const title = titleOf(c);
  const series = useMemo<LineSeries[]>(() => {
    const format = columnFormat(values, 2);
    return [{ name: title, values, shown: values.map(format) }];
  }, [title, values]);
  const rows = () => [["Period", title], ...labels.map((label, i) => [label, series[0].shown[i]])];
  return (
    <div className="rounded-lg border border-line px-3 py-2" data-testid="rich-chart">
      <TrendPanel title={title} labels={labels} times={times} series={series} rows={rows} />
    </div>
  );
}

/** Categories: the first 12 points as a bar list. */
function BarChart({ c }: { c: Json }) {
  const title = titleOf(c);
  const bars = chartBars(c);
  const format = columnFormat(bars.map((bar) => bar.value), 2);
  const values = bars.map((bar) => format(bar.value));
  // One value column as wide as the longest value, so every bar's track ends at the same place.
  const columns = { gridTemplateColumns: `minmax(0, 8rem) 1fr ${Math.max(...values.map((v) => v.length), 1)}ch` };
  const png = () => barsPng(title, bars.map((bar, i) => ({ ...bar, shown: values[i] })), chartColors());
  return (
    <Frame title={title} actions={<ChartActions title={title} png={png} rows={() => [["Label", title], ...bars.map((b, i) => [b.label, values[i]])]} />}>
      <ul className="space-y-1.5">
        {bars.map((bar, i) => (
          <li key={i} className="grid items-center gap-2 text-xs" style={columns}>
            <span className="truncate text-muted">{bar.label}</span>
            <span className="h-2 rounded-full bg-surface-2">
              <span className="block h-2 rounded-full bg-accent" style={{ width: `${bar.percent}%` }} data-testid="rich-bar" />
            </span>
            <span className="text-right tabular-nums text-ink">{values[i]}</span>
          </li>
        ))}
      </ul>
    </Frame>
  );
}

/** A chart of an answer: a line when its points run over dates, else the bar list. */
export function RichChart({ c }: { c: Json }) {
  const points = useMemo(() => chartPoints(c), [c]);
  const dated = useMemo(() => detectDateSeries(points.map((p) => p.label)), [points]);
  const labels = useMemo(() => points.map((p) => p.label), [points]);
  const values = useMemo(() => points.map((p) => p.value), [points]);
  if (!dated) return <BarChart c={c} />;
  return <TrendChart c={c} labels={labels} times={dated.times} values={values} />;
}
