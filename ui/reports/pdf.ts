import { printToPdf } from "../services/print";
import type { SaveOutcome } from "../services/host/files";
import type { ReportRecord } from "./reportMarkdown";
import { reportFileName } from "./reportMarkdown";

/** The PDF's proposed name: the report's safe file name with .pdf in place of .md. */
export function reportPdfName(report: ReportRecord): string {
  return reportFileName(report.title).replace(/\.md$/, ".pdf");
}

/**
 * Prints the open report to a PDF: in the desktop window the host writes it where the user
 * chooses, in the browser the print dialog opens. The print style sheet leaves only the report,
 * laid out for A4 and Letter alike. The document title names the file a print dialog proposes.
 */
export async function exportReportPdf(report: ReportRecord, print = printToPdf): Promise<SaveOutcome> {
  const title = document.title;
  const name = reportPdfName(report);
  document.title = name.replace(/\.pdf$/, "");
  try {
    return await print(name);
  } finally {
    document.title = title;
  }
}
