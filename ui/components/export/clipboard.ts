/** Putting what the user takes away on the system clipboard. */

/** The clipboard API, else the older copy command (web views without a secure context lack the API). */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const area = document.createElement("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.opacity = "0";
    document.body.appendChild(area);
    area.select();
    try {
      return document.execCommand("copy");
    } catch {
      return false;
    } finally {
      area.remove();
    }
  }
}

/** Whether this web view's clipboard takes images (the asynchronous clipboard with ClipboardItem). */
export function canCopyImages(): boolean {
  return typeof ClipboardItem !== "undefined" && typeof navigator.clipboard?.write === "function";
}

/**
 * A PNG image on the clipboard, drawn only when the clipboard can take it. Only the asynchronous clipboard can carry an image; the
 * promise of the blob goes in directly, so the copy still counts as the click's own act.
 */
export async function copyPng(png: () => Promise<Blob>): Promise<boolean> {
  if (!canCopyImages()) return false;
  try {
    await navigator.clipboard.write([new ClipboardItem({ "image/png": png() })]);
    return true;
  } catch {
    return false;
  }
}
