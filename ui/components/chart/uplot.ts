/** uPlot, loaded when the first line chart is drawn, so screens without one do not carry it. */
export async function loadUplot() {
  const [{ default: uPlot }] = await Promise.all([import("uplot"), import("uplot/dist/uPlot.min.css")]);
  return uPlot;
}
