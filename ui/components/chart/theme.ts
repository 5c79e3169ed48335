/** The palette's colours as a canvas needs them, read from the style sheet's tokens at draw time. */

export interface ChartColors {
  surface: string;
  ink: string;
  muted: string;
  line: string;
  /** One colour per series, the accent first. */
  series: string[];
}

const FALLBACK: Record<string, string> = {
  surface: "#ffffff",
  ink: "#18181b",
  muted: "#62626b",
  line: "#e4e4e7",
  accent: "#4f46e5",
  ok: "#059669",
  warn: "#d97706",
  danger: "#dc2626",
};

export function chartColors(): ChartColors {
  const style = getComputedStyle(document.documentElement);
  const token = (name: string) => style.getPropertyValue(`--color-${name}`).trim() || FALLBACK[name];
  return {
    surface: token("surface"),
    ink: token("ink"),
    muted: token("muted"),
    line: token("line"),
    series: ["accent", "ok", "warn", "danger"].map(token),
  };
}

/** A #rgb or #rrggbb colour with the given opacity; anything else as it is. */
export function withAlpha(color: string, alpha: number): string {
  let hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(color)?.[1];
  if (!hex) return color;
  if (hex.length === 3) hex = [...hex].map((c) => c + c).join("");
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

/** Follows the system's light and dark switch while mounted. */
export function onSchemeChange(listener: () => void): () => void {
  const query = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : null;
  query?.addEventListener("change", listener);
  return () => query?.removeEventListener("change", listener);
}
