/**
 * Whether a run of labels is a series over dates, which reads best as a line; anything else
 * (regions, products, a ranking of months by size) keeps the bar list.
 */

export type DateGrain = "day" | "week" | "month" | "quarter" | "year";

export interface DateSeries {
  grain: DateGrain;
  /** The start of each label's period, UTC milliseconds, in the labels' order. */
  times: number[];
}

const MONTHS = [
  "january", "february", "march", "april", "may", "june", "july", "august", "september", "october", "november", "december",
];
const DAY_MS = 86_400_000;

interface Parsed {
  grain: DateGrain;
  time: number;
}

/** A real calendar day (no 31 April), or NaN. */
function utcDay(y: number, m: number, d: number): number {
  const t = Date.UTC(y, m - 1, d);
  const back = new Date(t);
  return back.getUTCFullYear() === y && back.getUTCMonth() === m - 1 && back.getUTCDate() === d ? t : NaN;
}

const plausibleYear = (y: number) => y >= 1900 && y <= 2199;

function monthIndex(name: string): number {
  const lower = name.toLowerCase();
  if (lower.length < 3) return -1;
  return MONTHS.findIndex((full) => full.startsWith(lower));
}

export function parseDateLabel(raw: string): Parsed | null {
  const label = raw.trim();
  let m = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?(?:\.\d+)?(Z|[+-]\d{2}:?\d{2})?)?$/.exec(label);
  if (m) {
    const day = utcDay(+m[1], +m[2], +m[3]);
    if (Number.isNaN(day) || !plausibleYear(+m[1])) return null;
    if (m[4] === undefined) return { grain: "day", time: day };
    const time = Date.parse(label.replace(" ", "T") + (m[7] ? "" : "Z"));
    return Number.isNaN(time) ? null : { grain: "day", time };
  }
  if ((m = /^(\d{4})[-/](\d{1,2})$/.exec(label))) {
    const time = utcDay(+m[1], +m[2], 1);
    return Number.isNaN(time) || !plausibleYear(+m[1]) ? null : { grain: "month", time };
  }
  if ((m = /^(\d{4})[- ]?Q([1-4])$/i.exec(label)) || (m = /^Q([1-4])[- ](\d{4})$/i.exec(label))) {
    const [year, quarter] = /^\d{4}/.test(label) ? [+m[1], +m[2]] : [+m[2], +m[1]];
    return plausibleYear(year) ? { grain: "quarter", time: Date.UTC(year, (quarter - 1) * 3, 1) } : null;
  }
  if ((m = /^(\d{4})-W(\d{2})$/i.exec(label))) {
    const year = +m[1];
    const week = +m[2];
    if (!plausibleYear(year) || week < 1 || week > 53) return null;
    // ISO weeks: week 1 holds the year's first Thursday; weeks start on Monday.
    const jan4 = Date.UTC(year, 0, 4);
    const monday = jan4 - ((new Date(jan4).getUTCDay() + 6) % 7) * DAY_MS;
    return { grain: "week", time: monday + (week - 1) * 7 * DAY_MS };
  }
  if ((m = /^([A-Za-z]{3,9})\.?,? (\d{4})$/.exec(label))) {
    const month = monthIndex(m[1]);
    return month === -1 || !plausibleYear(+m[2]) ? null : { grain: "month", time: Date.UTC(+m[2], month, 1) };
  }
  if ((m = /^(\d{4})$/.exec(label))) return plausibleYear(+m[1]) ? { grain: "year", time: Date.UTC(+m[1], 0, 1) } : null;
  return null;
}

/**
 * A date series: at least `minPoints` labels, each a date of the same grain, strictly in time
 * order. Days a week apart throughout count as weeks.
 */
export function detectDateSeries(labels: readonly string[], minPoints = 3): DateSeries | null {
  if (labels.length < minPoints) return null;
  const parsed: Parsed[] = [];
  for (const label of labels) {
    const p = parseDateLabel(label);
    if (!p || (parsed.length > 0 && (p.grain !== parsed[0].grain || p.time <= parsed[parsed.length - 1].time))) return null;
    parsed.push(p);
  }
  const times = parsed.map((p) => p.time);
  let grain = parsed[0].grain;
  if (grain === "day" && times.every((t, i) => i === 0 || t - times[i - 1] === 7 * DAY_MS)) grain = "week";
  return { grain, times };
}
