import { ImageDown } from "lucide-react";
import { copyPng } from "../export/clipboard";
import { ExportButton } from "../export/ExportButton";
import { DownloadCsvButton } from "../export/TableActions";
import type { TableRows } from "../export/tableText";

interface ChartActionsProps {
  title: string;
  /** The chart as a PNG; started inside the click, so the clipboard counts it as the user's act. */
  png(): Promise<Blob>;
  /** The chart's figures as they are shown, header row first; none when a table beside it offers them. */
  rows?(): TableRows;
}

/** "Copy PNG" and, when it has figures of its own, "Download CSV" for one chart. */
export function ChartActions({ title, png, rows }: ChartActionsProps) {
  return (
    <span className="export-actions inline-flex items-center gap-1" role="group" aria-label="Chart actions">
      <ExportButton
        label="Copy PNG"
        doneText="Copied"
        failText="Could not copy"
        icon={<ImageDown aria-hidden size={12} />}
        run={async () => ((await copyPng(png)) ? "done" : "failed")}
      />
      {rows && <DownloadCsvButton title={title} rows={rows} />}
    </span>
  );
}
