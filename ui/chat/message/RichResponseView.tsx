import { memo, useState } from "react";
import { TableActions } from "../../components/export/TableActions";
import { RichChart } from "./RichChart";
import { columnFormat, groupComponents, noteDisplayText } from "./richFilters";

type Json = Record<string, unknown>;

const str = (v: unknown) => (v == null ? "" : String(v));

function Metric({ c }: { c: Json }) {
  return (
    <div className="rounded-lg border border-line bg-surface-2/60 px-3 py-2">
      <div className="truncate text-xs text-muted">{str(c.title)}</div>
      <div className="text-lg font-semibold text-ink">{str(c.value)}</div>
      {c.description != null && c.description !== "" && <div className="text-[11px] text-muted">{str(c.description)}</div>}
    </div>
  );
}

function Note({ c }: { c: Json }) {
  const tone =
    c.type === "alert" ? "border-warn/40 bg-warn-soft" : "border-line bg-surface-2/60";
  return (
    <div className={`rounded-lg border px-3 py-2 text-sm ${tone}`}>
      {c.title != null && c.title !== "" && <div className="font-semibold text-ink">{str(c.title)}</div>}
      <div className="text-muted">{noteDisplayText(c)}</div>
    </div>
  );
}

function Table({ c }: { c: Json }) {
  const [expanded, setExpanded] = useState(false);
  const columns = (Array.isArray(c.columns) ? c.columns : []).map(str);
  const rows = (Array.isArray(c.rows) ? c.rows : []) as Json[];
  const shown = expanded ? rows : rows.slice(0, 5);
  // Decided over every row, so expanding the table never changes how a column is written.
  const formats = columns.map((col) => columnFormat(rows.map((row) => row?.[col])));
  const title = str(c.title) || "Records";
  // Every row, collapsed or not, each figure written as the table writes it; a missing value
  // (shown as a dash) is an empty cell.
  const cells = () => [
    columns,
    ...rows.map((row) => columns.map((col, i) => (row?.[col] == null || row[col] === "" ? "" : formats[i](row[col])))),
  ];
  return (
    <div className="overflow-hidden rounded-lg border border-line" data-testid="rich-table">
      <div className="flex flex-wrap items-center justify-between gap-2 border-b border-line bg-surface-2/60 px-3 py-1.5">
        <span className="text-sm font-semibold text-ink">{title}</span>
        <span className="flex items-center gap-2">
          <TableActions title={str(c.title) || columns.join(" ")} rows={cells} />
          {rows.length > 5 && (
            <button type="button" className="text-xs font-medium text-accent hover:underline" onClick={() => setExpanded((e) => !e)}>
              {expanded ? "Show less" : `${rows.length - 5} more`}
            </button>
          )}
        </span>
      </div>
      <div className="overflow-x-auto">
        <table className="w-full text-left text-xs">
          <thead>
            <tr>
              {columns.map((col, i) => (
                <th key={i} className="whitespace-nowrap px-3 py-1.5 font-medium text-muted">{col}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {shown.map((row, r) => (
              <tr key={r} className="border-t border-line">
                {columns.map((col, i) => (
                  <td key={i} className="whitespace-nowrap px-3 py-1.5 text-ink">{formats[i](row?.[col])}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}

/** The structured part of an answer: figures, notes, charts and tables. */
export const RichResponseView = memo(function RichResponseView({ response }: { response: unknown }) {
  if (!response || typeof response !== "object") return null;
  const { metrics, notes, charts, tables } = groupComponents(response);
  if (metrics.length + notes.length + charts.length + tables.length === 0) return null;
  const r = response as Json;
  return (
    <section className="mt-3 space-y-3 rounded-xl border border-line bg-surface p-3" data-testid="rich-response">
      {r.title != null && r.title !== "" && <h4 className="text-sm font-semibold text-ink">{str(r.title)}</h4>}
      {r.summary != null && r.summary !== "" && <p className="text-sm text-muted">{str(r.summary)}</p>}
      {metrics.length > 0 && (
        <div className="grid grid-cols-2 gap-2 lg:grid-cols-4">
          {metrics.map((c, i) => <Metric key={i} c={c} />)}
        </div>
      )}
      {notes.map((c, i) => <Note key={i} c={c} />)}
      {charts.map((c, i) => <RichChart key={i} c={c} />)}
      {tables.map((c, i) => <Table key={i} c={c} />)}
    </section>
  );
});
