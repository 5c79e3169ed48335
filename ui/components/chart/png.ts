import type { ChartColors } from "./theme";

const FONT = "system-ui, -apple-system, 'Segoe UI', sans-serif";

function toPng(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("The chart could not be drawn"))), "image/png"),
  );
}

function frame(width: number, height: number, scale: number, title: string, colors: ChartColors) {
  const canvas = document.createElement("canvas");
  canvas.width = Math.ceil(width * scale);
  canvas.height = Math.ceil(height * scale);
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("The chart could not be drawn");
  ctx.scale(scale, scale);
  ctx.fillStyle = colors.surface;
  ctx.fillRect(0, 0, width, height);
  ctx.fillStyle = colors.ink;
  ctx.font = `600 14px ${FONT}`;
  ctx.textBaseline = "top";
  ctx.fillText(title, 16, 14);
  return { canvas, ctx };
}

/** The drawn line chart under its title, on the surface colour, at the screen's pixel density. */
export function linePng(title: string, plot: HTMLCanvasElement, colors: ChartColors): Promise<Blob> {
  const scale = window.devicePixelRatio || 1;
  const width = plot.width / scale + 32;
  const height = plot.height / scale + 56;
  const { canvas, ctx } = frame(width, height, scale, title, colors);
  ctx.drawImage(plot, 16, 40, plot.width / scale, plot.height / scale);
  return toPng(canvas);
}

/** The bar list drawn as the screen shows it: label, bar, value per row. */
export function barsPng(
  title: string,
  bars: readonly { label: string; percent: number; shown: string }[],
  colors: ChartColors,
): Promise<Blob> {
  const scale = Math.max(2, window.devicePixelRatio || 1);
  const width = 560;
  const rowHeight = 24;
  const { canvas, ctx } = frame(width, 48 + bars.length * rowHeight + 8, scale, title, colors);
  const labelWidth = 150;
  const valueWidth = 90;
  const track = width - 32 - labelWidth - valueWidth - 16;
  ctx.font = `12px ${FONT}`;
  ctx.textBaseline = "middle";
  bars.forEach((bar, i) => {
    const y = 48 + i * rowHeight + rowHeight / 2;
    ctx.fillStyle = colors.muted;
    let label = bar.label;
    while (label.length > 1 && ctx.measureText(label).width > labelWidth - 8) label = label.slice(0, -2) + "…";
    ctx.textAlign = "left";
    ctx.fillText(label, 16, y);
    ctx.fillStyle = colors.line;
    ctx.fillRect(16 + labelWidth, y - 4, track, 8);
    ctx.fillStyle = colors.series[0];
    ctx.fillRect(16 + labelWidth, y - 4, (track * bar.percent) / 100, 8);
    ctx.fillStyle = colors.ink;
    ctx.textAlign = "right";
    ctx.fillText(bar.shown, width - 16, y);
  });
  return toPng(canvas);
}
