import type { Element } from "hast";
import { useCallback, useMemo, type ComponentProps } from "react";
import { TableActions } from "../../components/export/TableActions";
import { tableCells } from "./tableCells";

type AnswerTableProps = ComponentProps<"table"> & { node?: Element };

/**
 * A Markdown table of an answer or a report, with "Copy" and "Download CSV" above it. What is
 * taken is each cell's text as rendered, so the figures match what the reader sees.
 */
export function AnswerTable({ node, ...props }: AnswerTableProps) {
  const cells = useMemo(() => tableCells(node), [node]);
  const rows = useCallback(() => cells, [cells]);
  return (
    <div className="answer-table" data-testid="answer-table">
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
