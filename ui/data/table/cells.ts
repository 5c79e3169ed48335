const PLAIN_NUMBER = /^-?\d+(?:\.\d+)?$/;

/** Characters that carry no value in a number cell: currency marks, grouping commas, accounting parentheses, percent. */
function isNumberNoise(c: number): boolean {
  return c === 0x28 || c === 0x29 || c === 0x2c || c === 0x24 || c === 0x25 || c === 0x20ac || c === 0xa3 || c === 0xa5;
}

/** The characters JavaScript's trim and `\s` treat as white space. */
export function isWhiteSpace(c: number): boolean {
  if (c < 0x80) return c === 0x20 || (c >= 0x09 && c <= 0x0d);
  return c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 ||
    c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}

// Powers of ten that are exact doubles: dividing an exact integer by one is correctly rounded,
// so it gives the very double that Number() gives for the same decimal text.
const EXACT_POWERS = Array.from({ length: 23 }, (_, k) => 10 ** k);
const MAX_EXACT_MANTISSA = (2 ** 53 - 10) / 10;

/**
 * `parseNumberCell` on the already trimmed, non-empty range [from, to) of `text`. One pass
 * checks the shape (optional minus, digits, optional point and digits) while skipping the
 * noise and collecting the digits, so the usual cell costs no regular expression and no copy.
 */
export function parseNumberRange(text: string, from: number, to: number): number | null {
  const quick = plainNumberRange(text, from, to);
  if (quick !== null) return quick;
  const comma = decimalComma(text, from, to);
  return comma === null ? noisyNumberRange(text, from, to) : noisyNumberRange(comma, 0, comma.length);
}

/**
 * "980,00", "1.200,50", "12,5%": a single comma is the decimal mark when one or two digits follow
 * it and nothing but noise after them, or when it comes after the last point. Gives the range
 * with the points dropped and that comma made a point; null when the rule does not apply.
 */
function decimalComma(text: string, from: number, to: number): string | null {
  // The cell must end in a comma, digits and noise: read from the end, most cells ("$1,234.50",
  // "12.5%") fail that within a few characters, before any search.
  let k = to - 1;
  for (let c = text.charCodeAt(k); k >= from && c !== 0x2c && (isNumberNoise(c) || isWhiteSpace(c)); c = text.charCodeAt(--k));
  const lastDigit = k;
  while (k >= from && text.charCodeAt(k) >= 0x30 && text.charCodeAt(k) <= 0x39) k--;
  if (k === lastDigit || k < from || text.charCodeAt(k) !== 0x2c) return null;
  // Searches stay inside the cell: `text` may be a whole file, and a search that runs on past
  // the cell's start costs a pass over everything before it, for every cell.
  const comma = lastIndexIn(text, 0x2c, from, to);
  if (comma < from + 1 || lastIndexIn(text, 0x2c, from, comma) !== -1) return null;
  const before = text.charCodeAt(comma - 1);
  if (before < 0x30 || before > 0x39) return null;
  let i = comma + 1;
  while (i < to && text.charCodeAt(i) >= 0x30 && text.charCodeAt(i) <= 0x39) i++;
  const digits = i - comma - 1;
  if (digits === 0) return null;
  for (; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c === 0x2c || !(isNumberNoise(c) || isWhiteSpace(c))) return null;
  }
  if (lastIndexIn(text, 0x2e, from, comma) === -1 && digits > 2) return null;
  const cell = text.slice(from, to);
  const at = comma - from;
  return (cell.slice(0, at) + "." + cell.slice(at + 1)).replace(/\.(?=[^.]*\.)/g, "");
}

/** The last position of character `code` in [from, to), or -1. */
function lastIndexIn(text: string, code: number, from: number, to: number): number {
  for (let i = to - 1; i >= from; i--) if (text.charCodeAt(i) === code) return i;
  return -1;
}

/**
 * The plain cell ("-12", "1234.56") with at most 15 digits, which are exact as a double integer:
 * read without any check for noise. Null means "not that simple", never "not a number".
 */
function plainNumberRange(text: string, from: number, to: number): number | null {
  let i = from;
  const negative = text.charCodeAt(i) === 0x2d;
  if (negative) i++;
  let mantissa = 0;
  const intStart = i;
  let d = 0;
  while (i < to && (d = text.charCodeAt(i) - 0x30) >= 0 && d <= 9) {
    mantissa = mantissa * 10 + d;
    i++;
  }
  const intDigits = i - intStart;
  if (intDigits === 0 || intDigits > 15) return null;
  if (i === to) return negative ? -mantissa : mantissa;
  if (text.charCodeAt(i) !== 0x2e) return null;
  i++;
  const fracStart = i;
  while (i < to && (d = text.charCodeAt(i) - 0x30) >= 0 && d <= 9) {
    mantissa = mantissa * 10 + d;
    i++;
  }
  const fracDigits = i - fracStart;
  if (i !== to || fracDigits === 0 || intDigits + fracDigits > 15) return null;
  const value = mantissa / EXACT_POWERS[fracDigits];
  return negative ? -value : value;
}

function noisyNumberRange(text: string, from: number, to: number): number | null {
  let state = 0; // 0 start, 1 after minus, 2 integer digits, 3 after point, 4 fraction digits
  let noisy = false;
  let negative = false;
  let mantissa = 0;
  let exact = true;
  let decimals = 0;
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0x30 && c <= 0x39) {
      if (state < 2) state = 2;
      else if (state === 3) state = 4;
      if (state === 4) decimals++;
      if (mantissa > MAX_EXACT_MANTISSA) exact = false;
      else mantissa = mantissa * 10 + (c - 0x30);
    } else if (c === 0x2d && state === 0) {
      state = 1;
      negative = true;
    } else if (c === 0x2e && state === 2) {
      state = 3;
    } else if (isNumberNoise(c) || isWhiteSpace(c)) {
      noisy = true;
    } else {
      return null;
    }
  }
  if (state !== 2 && state !== 4) return null;
  let value: number;
  if (exact && decimals < EXACT_POWERS.length) {
    value = decimals === 0 ? mantissa : mantissa / EXACT_POWERS[decimals];
    if (negative) value = -value;
  } else {
    const cell = text.slice(from, to);
    value = Number(noisy ? cell.replace(NUMBER_NOISE, "") : cell);
    if (!Number.isFinite(value)) return null;
  }
  return noisy && text.charCodeAt(from) === 0x28 && text.charCodeAt(to - 1) === 0x29 ? -Math.abs(value) : value;
}

/** `parseNumberCell` on text that is already trimmed and not empty. */
export function parseTrimmedNumber(text: string): number | null {
  return parseNumberRange(text, 0, text.length);
}

// Everything the number reader skips, for building the plain rest of a long, noisy cell.
const NUMBER_NOISE = /[(),\s$€£¥%]/g;

/**
 * Reads a cell as a number the way spreadsheets display them: '$1,234.50' is 1234.5,
 * '(1,200)' is -1200 (accounting negative), "12%" is 12. A comma is a grouping mark unless it is
 * a decimal comma ("980,00", '1.234,5' is 1234.5). Exponents, leading plus signs and bare points
 * are not numbers.
 */
export function parseNumberCell(text: string): number | null {
  const trimmed = text.trim();
  return trimmed === "" ? null : parseTrimmedNumber(trimmed);
}

const MONTHS: Record<string, number> = {
  jan: 1, feb: 2, mar: 3, apr: 4, may: 5, jun: 6, jul: 7, aug: 8, sep: 9, sept: 9, oct: 10, nov: 11, dec: 12,
  january: 1, february: 2, march: 3, april: 4, june: 6, july: 7, august: 8, september: 9, october: 10,
  november: 11, december: 12,
};

// Optional time of day after a date: "T10:30", " 10:30:05.250", " 9:05 PM", "…Z", "…+02:00".
const TIME = String.raw`(?:(?:T|\s+)(\d{1,2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?\s*(am|pm)?\s*(z|utc|gmt|[+-]\d{2}(?::?\d{2})?)?)?`;
const YMD = new RegExp(String.raw`^(\d{4})([-/])(\d{1,2})(?:\2(\d{1,2})${TIME})?$`, "i");
const NUMERIC_DMY = new RegExp(String.raw`^(\d{1,2})([-/])(\d{1,2})\2(\d{4}|\d{2})${TIME}$`, "i");
const NAMED_MONTH = new RegExp(String.raw`^(\d{1,2})([-/])([a-z]{3,9})\.?\2(\d{4}|\d{2})${TIME}$`, "i");

export function daysInMonth(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31;
}

/** Two-digit years follow the office suites' window: 00–29 are 2000s, 30–99 are 1900s. */
function fullYear(digits: string): number {
  const year = Number(digits);
  if (digits.length > 2) return year;
  return year < 30 ? 2000 + year : 1900 + year;
}

const GREGORIAN_CYCLE_MS = 146_097 * 86_400_000;

function toEpoch(year: number, month: number, day: number, time: (string | undefined)[]): number | null {
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  const [hh, mm, ss, fraction, meridiem, zone] = time;
  let hours = hh === undefined ? 0 : Number(hh);
  const minutes = mm === undefined ? 0 : Number(mm);
  const seconds = ss === undefined ? 0 : Number(ss);
  if (meridiem) {
    if (hours < 1 || hours > 12) return null;
    hours = (hours % 12) + (meridiem.toLowerCase() === "pm" ? 12 : 0);
  }
  if (hours > 23 || minutes > 59 || seconds > 59) return null;
  const millis = fraction ? Math.floor(Number(`0.${fraction}`) * 1000) : 0;
  let offsetMinutes = 0;
  if (zone && /^[+-]/.test(zone)) {
    const digits = zone.slice(1).replace(":", "");
    const zh = Number(digits.slice(0, 2));
    const zm = digits.length > 2 ? Number(digits.slice(2)) : 0;
    if (zh > 23 || zm > 59) return null;
    offsetMinutes = (zone[0] === "-" ? -1 : 1) * (zh * 60 + zm);
  }
  // Date.UTC maps years 0–99 to 1900–1999; shifting by a whole 400-year cycle avoids that.
  const utc = Date.UTC(year + 400, month - 1, day, hours, minutes, seconds, millis) - GREGORIAN_CYCLE_MS;
  return utc - offsetMinutes * 60_000;
}

/**
 * Reads a cell as a point in time (milliseconds since the Unix epoch). Accepts ISO 8601 dates
 * and date-times, year/month/day with slashes, month/day/year (day/month/year when the first
 * part cannot be a month) and day-monthname-year, each with an optional time. A date without a
 * zone is read as UTC, so the same file gives the same result on every machine. Plain numbers,
 * negative ones included, are never dates.
 */
export function parseDateCell(text: string): number | null {
  const trimmed = text.trim();
  return trimmed === "" ? null : parseTrimmedDate(trimmed);
}

function digitsAt(text: string, from: number, count: number): number {
  let value = 0;
  for (let i = from; i < from + count; i++) {
    const d = text.charCodeAt(i) - 0x30;
    if (d < 0 || d > 9) return -1;
    value = value * 10 + d;
  }
  return value;
}

/**
 * The plain "YYYY-MM-DD" cell, by far the most common date, read straight from the range
 * [from, from + 10) without a copy or a regular expression; null when it is not of that shape.
 */
function isoDayAt(text: string, from: number): number | null {
  if (text.charCodeAt(from + 4) !== 0x2d || text.charCodeAt(from + 7) !== 0x2d) return null;
  const year = digitsAt(text, from, 4);
  const month = digitsAt(text, from + 5, 2);
  const day = digitsAt(text, from + 8, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return daysFromCivil(year, month, day) * 86_400_000;
}

/** Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm), exact for every year. */
export function daysFromCivil(year: number, month: number, day: number): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146_097 + doe - 719_468;
}

/** `parseDateCell` on the already trimmed, non-empty range [from, to) of `text`. */
export function parseDateRange(text: string, from: number, to: number): number | null {
  if (to - from === 10) {
    const day = isoDayAt(text, from);
    if (day !== null) return day;
  }
  return parseTrimmedDate(from === 0 && to === text.length ? text : text.slice(from, to));
}

/** `parseDateCell` on text that is already trimmed and not empty. */
export function parseTrimmedDate(trimmed: string): number | null {
  if (trimmed.length === 10) {
    const day = isoDayAt(trimmed, 0);
    if (day !== null) return day;
  }
  if ((!trimmed.includes("-") && !trimmed.includes("/")) || PLAIN_NUMBER.test(trimmed)) return null;
  let match = YMD.exec(trimmed);
  if (match) {
    return toEpoch(Number(match[1]), Number(match[3]), match[4] === undefined ? 1 : Number(match[4]), match.slice(5));
  }
  match = NUMERIC_DMY.exec(trimmed);
  if (match) {
    const a = Number(match[1]);
    const b = Number(match[3]);
    const [month, day] = a <= 12 ? [a, b] : [b, a];
    return toEpoch(fullYear(match[4]), month, day, match.slice(5));
  }
  match = NAMED_MONTH.exec(trimmed);
  if (match) {
    const month = MONTHS[match[3].toLowerCase()];
    if (month === undefined) return null;
    return toEpoch(fullYear(match[4]), month, Number(match[1]), match.slice(5));
  }
  return null;
}

const BOOLEAN = /^(?:true|false|yes|no)$/i;

/** "true", "false", "yes", "no" in any letter case; "1", "0", "y" and "n" are not booleans. */
export function isBooleanCell(text: string): boolean {
  return BOOLEAN.test(text.trim());
}

/** Trims a cell, skipping the copy for the usual cell that starts and ends with a visible ASCII character. */
export function trimCell(cell: string): string {
  const n = cell.length;
  if (n === 0) return cell;
  const a = cell.charCodeAt(0);
  const b = cell.charCodeAt(n - 1);
  return a > 0x20 && a < 0x7f && b > 0x20 && b < 0x7f ? cell : cell.trim();
}

const NO_STAT = "\u2014";
const groupedFormats = new Map<string, Intl.NumberFormat>();

function groupedFormat(locale: string | undefined): Intl.NumberFormat {
  const key = locale ?? "";
  let format = groupedFormats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(locale, { maximumFractionDigits: 2, useGrouping: true });
    groupedFormats.set(key, format);
  }
  return format;
}

/** Rounds to two decimals, half-way up, judging "half-way" on the number as written (1.005 → 1.01). */
function roundTwo(value: number): number {
  const written = String(value);
  const scaled = written.includes("e") ? value * 100 : Number(`${written}e2`);
  return Math.round(scaled) / 100;
}

/**
 * A statistic for the agent and the screens: "—" when there is none; thousands and above with
 * the locale's grouping; anything smaller as a short plain decimal ("12.5", "3", "-0.33").
 * `locale` defaults to the user's.
 */
export function formatStat(value: number | null | undefined, locale?: string): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return NO_STAT;
  if (Math.abs(value) >= 1000) return groupedFormat(locale).format(value);
  const rounded = roundTwo(value);
  return rounded === 0 ? "0" : String(rounded);
}
