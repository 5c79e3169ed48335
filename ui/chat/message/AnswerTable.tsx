import type { Element } from "hast";
import { useCallback, useContext, useMemo, type ComponentProps } from "react";
import { TrendPanel } from "../../components/chart/TrendPanel";
import { TableActions } from "../../components/export/TableActions";
import { tableCells } from "./tableCells";
import { DateTablesAsCharts, tableSeries } from "./tableSeries";

type AnswerTableProps = ComponentProps<"table"> & { node?: Element };

/**
 * A Markdown table of an answer or a report, with "Copy" and "Download CSV" above it. What is
 * taken is each cell's text as rendered, so the figures match what the reader sees. Where
 * charts are asked for, figures over dates get a line chart above the table.
 */
export function AnswerTable({ node, ...props }: AnswerTableProps) {
  const cells = useMemo(() => tableCells(node), [node]);
  const rows = useCallback(() => cells, [cells]);
  const charted = useContext(DateTablesAsCharts);
  const lines = useMemo(() => (charted ? tableSeries(cells) : null), [charted, cells]);
  return (
    <div className="answer-table" data-testid="answer-table">
      {lines && (
        <div className="mt-3">
          <TrendPanel
            title={`${lines.series.map((s) => s.name).join(", ")} by ${cells[0][0]}`}
            showTitle={false}
            labels={lines.labels}
            times={lines.times}
            series={lines.series}
          />
        </div>
      )}
      {cells.length > 0 && (
        <div className="-mb-1 mt-2 flex justify-end">
          <TableActions title={cells[0].join(" ")} rows={rows} />
        </div>
      )}
      <div className="md-table-wrap">
        <table {...props} />
      </div>
    </div>
  );
}
