/**
 * How long ago a conversation was last touched: "Just now", "5m ago", "3h ago", "2d ago", then
 * the date. Times above 1e12 are milliseconds, anything else seconds; a future time (a clock
 * ahead of ours) reads as "Just now".
 */
export function formatConversationTime(time: number | null | undefined, now: number = Date.now()): string {
  if (time == null || time === 0 || typeof time !== "number" || !Number.isFinite(time)) return "";
  const ms = time > 1e12 ? time : time * 1000;
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return "";
  const d = now - ms;
  if (d < 60_000) return "Just now";
  if (d < 3_600_000) return `${Math.floor(d / 60_000)}m ago`;
  if (d < 86_400_000) return `${Math.floor(d / 3_600_000)}h ago`;
  if (d < 604_800_000) return `${Math.floor(d / 86_400_000)}d ago`;
  return date.toLocaleDateString();
}
