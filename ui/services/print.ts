/**
 * "Export as PDF" of the page shown. In the desktop window the host prints the page to a PDF
 * file the user picks in a save dialog and answers what the user chose; in the browser the
 * print dialog opens (where "Save as PDF" is the user's choice), which cannot tell, so it
 * answers "saved" once the dialog has closed.
 */
import { isDesktopHost } from "./host/detect";

export async function printToPdf(fileName: string): Promise<"saved" | "cancelled"> {
  if (!isDesktopHost()) {
    window.print();
    return "saved";
  }
  const { printPageToPdf } = await import("./host/files");
  return printPageToPdf(fileName);
}
