import { Download, FileDown, X } from "lucide-react";
import { Markdown } from "../chat/message/Markdown";
import { DateTablesAsCharts } from "../chat/message/tableSeries";
import type { ReportRecord } from "./reportMarkdown";
import "../chat/chat.css";
import "./reports.css";

export interface ReportViewerProps {
  report: ReportRecord;
  onClose(): void;
  onDownload(report: ReportRecord): void;
  onExportPdf(report: ReportRecord): void;
}

const headButton =
  "inline-flex items-center gap-1.5 rounded-md border border-line px-2.5 py-1 text-xs text-ink hover:bg-surface-2";

/** One report, read as Markdown over the dimmed screen; a click outside the dialog closes it. */
export default function ReportViewer({ report, onClose, onDownload, onExportPdf }: ReportViewerProps) {
  const created = Number.isNaN(Date.parse(report.createdAt)) ? "" : new Date(report.createdAt).toLocaleString();
  return (
    <div className="report-overlay fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4" onClick={onClose}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label={report.title}
        className="report-dialog flex max-h-[85vh] w-full max-w-3xl flex-col rounded-lg border border-line bg-surface shadow-xl"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="report-head flex items-start justify-between gap-3 border-b border-line px-5 py-3">
          <div className="min-w-0">
            <h2 className="truncate text-base font-semibold text-ink">{report.title}</h2>
            {created && <p className="text-xs text-muted">{created}</p>}
          </div>
          <div className="flex shrink-0 items-center gap-2">
            <button type="button" className={headButton} onClick={() => onDownload(report)}>
              <Download aria-hidden className="size-3.5" /> Markdown
            </button>
            <button type="button" className={headButton} onClick={() => onExportPdf(report)}>
              <FileDown aria-hidden className="size-3.5" /> Export as PDF
            </button>
            <button
              type="button"
              aria-label="Close"
              className="inline-flex size-7 items-center justify-center rounded-md text-muted hover:bg-surface-2"
              onClick={onClose}
            >
              <X aria-hidden className="size-4" />
            </button>
          </div>
        </div>
        <div className="report-body overflow-y-auto px-5 py-4" data-testid="report-body">
          {/* A report's figures over months read as lines, drawn above their table. */}
          <DateTablesAsCharts.Provider value={true}>
            <Markdown text={report.content} />
          </DateTablesAsCharts.Provider>
        </div>
      </div>
    </div>
  );
}
