/** Any time value to Unix seconds; numbers above 1e12 are read as milliseconds. 0 when unknown. */
export function toUnixSeconds(value: unknown): number {
  if (value == null || value === "") return 0;
  if (typeof value === "number") return fromNumber(value);
  if (typeof value !== "string") return 0;
  const trimmed = value.trim();
  if (trimmed !== "" && !Number.isNaN(Number(trimmed))) return fromNumber(Number(trimmed));
  const ms = Date.parse(value);
  return Number.isNaN(ms) ? 0 : Math.round(ms / 1000);
}

function fromNumber(n: number): number {
  if (!Number.isFinite(n)) return 0;
  return n > 1e12 ? Math.floor(n / 1000 + 0.5) : n;
}
