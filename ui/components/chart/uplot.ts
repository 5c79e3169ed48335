/** uPlot, loaded when the first line chart is drawn, so screens without one do not carry it. */

/** Whether the web view's language is a tag Intl accepts; under LANG=C WebKitGTK reports "C". */
function languageIsValid(): boolean {
  try {
    new Intl.NumberFormat(navigator.language);
    return true;
  } catch {
    return false;
  }
}

export async function loadUplot() {
  // uPlot builds a number format from navigator.language as it loads and fails on a tag Intl
  // refuses; the default language stands in while it loads (its formats are not ours: the axes
  // and read-out use the chart's own).
  const shadowed = !languageIsValid();
  if (shadowed) Object.defineProperty(navigator, "language", { value: "en-US", configurable: true });
  try {
    const [{ default: uPlot }] = await Promise.all([import("uplot"), import("uplot/dist/uPlot.min.css")]);
    return uPlot;
  } finally {
    if (shadowed) delete (navigator as { language?: string }).language;
  }
}
