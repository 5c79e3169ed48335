import { Bot, Download, Eye, FileText, Loader2, RefreshCw, Trash2, TriangleAlert } from "lucide-react";
import { lazy, Suspense } from "react";
import { useNavigate } from "react-router";
import { confirmDestroy, ScreenHeader, ScreenPage } from "../components";
import type { DownloadOutcome } from "../services/download";
import type { SaveOutcome } from "../services/host/files";
import { useLinkedRecord } from "../search/useLinkedRecord";
import { exportReportPdf } from "./pdf";
import { REPORT_REQUEST_PROMPT, reportFileName, reportPreview, type ReportRecord } from "./reportMarkdown";
import type { ReportsApi } from "./reportsApi";
import { downloadTextFile, reportsApi } from "./services";
import { useReports } from "./useReports";

// The viewer carries the Markdown renderer; it loads when a report is first opened.
const ReportViewer = lazy(() => import("./ReportViewer"));

export interface ReportsScreenProps {
  api?: ReportsApi;
  confirm?: (message: string) => boolean;
  download?: (fileName: string, text: string) => Promise<DownloadOutcome>;
  exportPdf?: (report: ReportRecord) => Promise<SaveOutcome>;
}

const iconButton =
  "inline-flex size-8 items-center justify-center rounded-md text-muted hover:bg-surface-2 hover:text-ink disabled:opacity-50";

function formatCreated(iso: string): string {
  const t = Date.parse(iso);
  return Number.isNaN(t) ? "" : new Date(t).toLocaleString();
}

export function ReportsScreen({
  api = reportsApi,
  confirm = confirmDestroy,
  download = downloadTextFile,
  exportPdf = exportReportPdf,
}: ReportsScreenProps) {
  const navigate = useNavigate();
  const state = useReports(api, confirm);
  const { reports, loading, error, setViewing, setError } = state;
  useLinkedRecord(
    "report",
    !loading,
    (id) => {
      const found = reports.find((r) => r.id === id && !r.legacy) ?? reports.find((r) => r.id === id);
      if (found) setViewing(found);
      return found !== undefined;
    },
    () => {
      if (!error) setError("That report could not be found. It may have been deleted.");
    },
  );
  const save = (r: ReportRecord) => {
    download(reportFileName(r.title), r.content).catch((e: unknown) =>
      state.setError(e instanceof Error && e.message ? e.message : "Could not save the file"),
    );
  };
  const print = (r: ReportRecord) => {
    exportPdf(r).catch((e: unknown) => state.setError(e instanceof Error && e.message ? e.message : "Could not export the PDF"));
  };
  return (
    <ScreenPage testId="reports-screen">
      <ScreenHeader
        icon={FileText}
        title="Reports"
        subtitle="Review saved reports or ask Velmora to create one in chat."
        actions={
          <>
            <button
              type="button"
              onClick={() => void state.load()}
              disabled={loading}
              className="inline-flex items-center gap-2 rounded-md border border-line bg-surface px-3 py-1.5 text-sm text-ink hover:bg-surface-2 disabled:opacity-60"
            >
              <RefreshCw aria-hidden className={`size-4 ${loading ? "animate-spin" : ""}`} /> Refresh
            </button>
            <button
              type="button"
              onClick={() => navigate(`/?q=${encodeURIComponent(REPORT_REQUEST_PROMPT)}`)}
              className="inline-flex items-center gap-2 rounded-md bg-accent px-3 py-1.5 text-sm font-medium text-accent-ink hover:opacity-90"
            >
              <Bot aria-hidden className="size-4" /> Create with Velmora
            </button>
          </>
        }
      />

      {error && (
        <div role="alert" className="flex items-start gap-2 rounded-md border border-amber-300 bg-warn-soft px-3 py-2 text-sm text-warn">
          <TriangleAlert aria-hidden className="mt-0.5 size-4 shrink-0" /> <span>{error}</span>
        </div>
      )}

      {loading && reports.length === 0 && (
        <div className="flex items-center gap-2 py-10 text-sm text-muted">
          <Loader2 aria-hidden className="size-4 animate-spin" /> Loading reports...
        </div>
      )}

      {!loading && !error && reports.length === 0 && (
        <div className="flex flex-col items-center gap-2 rounded-lg border border-dashed border-line px-4 py-10 text-center">
          <FileText aria-hidden className="size-6 text-muted" />
          <p className="text-sm font-medium text-ink">No saved reports yet</p>
          <p className="text-sm text-muted">Ask Velmora in chat to analyze your data and create a report.</p>
        </div>
      )}

      <div className="grid grid-cols-1 gap-3 lg:grid-cols-2">
        {reports.map((r) => {
          const created = formatCreated(r.createdAt);
          const deleting = state.deletingId === r.id;
          return (
            <article
              key={`${r.legacy ? "legacy" : "service"}:${r.id}`}
              data-testid="report-card"
              className="flex flex-col gap-2 rounded-lg border border-line bg-surface p-4"
            >
              <div className="flex items-start justify-between gap-2">
                <div className="min-w-0">
                  <h2 className="truncate text-sm font-semibold text-ink">{r.title}</h2>
                  <p className="text-xs text-muted">
                    {[created, r.period].filter(Boolean).join(" \u00b7 ")}
                  </p>
                </div>
                <div className="flex shrink-0 items-center gap-1">
                  <button type="button" title="View report" aria-label="View report" className={iconButton} onClick={() => state.setViewing(r)}>
                    <Eye aria-hidden className="size-4" />
                  </button>
                  <button type="button" title="Download Markdown" aria-label="Download Markdown" className={iconButton} onClick={() => save(r)}>
                    <Download aria-hidden className="size-4" />
                  </button>
                  <button
                    type="button"
                    title="Delete report"
                    aria-label="Delete report"
                    disabled={deleting}
                    className={`${iconButton} text-danger hover:text-danger`}
                    onClick={() => void state.remove(r)}
                  >
                    {deleting ? <Loader2 aria-hidden className="size-4 animate-spin" /> : <Trash2 aria-hidden className="size-4" />}
                  </button>
                </div>
              </div>
              <p className="line-clamp-3 text-sm text-muted">{reportPreview(r.content)}</p>
            </article>
          );
        })}
      </div>

      {state.viewing && (
        <Suspense fallback={null}>
          <ReportViewer report={state.viewing} onClose={() => state.setViewing(null)} onDownload={save} onExportPdf={print} />
        </Suspense>
      )}
    </ScreenPage>
  );
}
