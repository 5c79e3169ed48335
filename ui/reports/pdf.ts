import type { ReportRecord } from "./reportMarkdown";
import { reportFileName } from "./reportMarkdown";

/**
 * Prints the open report through the web view's own print operation; the print style sheet
 * leaves only the report, laid out for A4 and Letter alike. The document title names the PDF
 * a print dialog proposes.
 */
export async function exportReportPdf(report: ReportRecord): Promise<void> {
  const title = document.title;
  document.title = reportFileName(report.title).replace(/\.md$/, "");
  try {
    window.print();
  } finally {
    document.title = title;
  }
}
