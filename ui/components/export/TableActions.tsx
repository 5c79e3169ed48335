import { ClipboardCopy, Download } from "lucide-react";
import { saveDownload } from "../../services/download";
import { copyText } from "./clipboard";
import { ExportButton, type ExportResult } from "./ExportButton";
import { csvBytes, csvFileName, toTsv, type TableRows } from "./tableText";

/** Saves the rows as a CSV file: the host's save dialog in the desktop window, else the browser's download. */
export async function downloadCsv(title: string, rows: TableRows): Promise<ExportResult> {
  const outcome = await saveDownload({ fileName: csvFileName(title), mimeType: "text/csv;charset=utf-8", data: csvBytes(rows) });
  return outcome === "saved" ? "done" : "cancelled";
}

interface TableActionsProps {
  /** Names the file: the table's title, else its column names. */
  title: string;
  /** Read on click, so the figures taken are the ones on screen then. */
  rows(): TableRows;
}

/** "Copy" (tab-separated, pastes as cells) and "Download CSV" for one table. */
export function TableActions({ title, rows }: TableActionsProps) {
  return (
    <span className="export-actions inline-flex items-center gap-1" role="group" aria-label="Table actions">
      <ExportButton
        label="Copy"
        doneText="Copied"
        failText="Could not copy"
        icon={<ClipboardCopy aria-hidden size={12} />}
        run={async () => ((await copyText(toTsv(rows()))) ? "done" : "failed")}
      />
      <DownloadCsvButton title={title} rows={rows} />
    </span>
  );
}

/** "Download CSV" for a table's or a chart's figures, read at the click. */
export function DownloadCsvButton({ title, rows }: { title: string; rows(): TableRows }) {
  return (
    <ExportButton
      label="Download CSV"
      doneText="Saved"
      failText="Could not save the file"
      icon={<Download aria-hidden size={12} />}
      run={() => downloadCsv(title, rows())}
    />
  );
}
