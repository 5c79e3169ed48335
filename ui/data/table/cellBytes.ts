import { daysFromCivil, daysInMonth, parseTrimmedDate, parseTrimmedNumber } from "./cells";

// Readers for cells that are still bytes of the file: the range [from, to) of `bytes`, already
// trimmed, not empty, and ASCII only (a cell with any other byte is decoded and read as text), so
// each byte is the character the text readers in cells.ts would see. They give exactly what those
// readers give for the decoded cell; whatever is rare or hard goes to them.

const latin1 = new TextDecoder("latin1");

/** The ASCII range [from, to) of `bytes` as a string. */
export function asciiString(bytes: Uint8Array, from: number, to: number): string {
  const n = to - from;
  if (n <= 12) {
    // Short cells are most of what gets decoded (the counted values): a call into the decoder
    // costs more than building them here.
    let text = "";
    for (let i = from; i < to; i++) text += String.fromCharCode(bytes[i]);
    return text;
  }
  return latin1.decode(bytes.subarray(from, to));
}

/** The white space of JavaScript's trim that is ASCII. */
export function isAsciiSpace(b: number): boolean {
  return b === 0x20 || (b >= 0x09 && b <= 0x0d);
}

function isAsciiNoise(b: number): boolean {
  return b === 0x28 || b === 0x29 || b === 0x2c || b === 0x24 || b === 0x25;
}

const EXACT_POWERS = Array.from({ length: 23 }, (_, k) => 10 ** k);
const MAX_EXACT_MANTISSA = (2 ** 53 - 10) / 10;

/** `parseNumberRange` on bytes. */
export function parseNumberBytes(bytes: Uint8Array, from: number, to: number): number | null {
  const quick = plainNumberBytes(bytes, from, to);
  if (quick !== null) return quick;
  if (mayHaveDecimalComma(bytes, from, to)) return parseTrimmedNumber(asciiString(bytes, from, to));
  return noisyNumberBytes(bytes, from, to);
}

/** Whether the cell ends in a comma, digits and noise, the only shape a decimal comma can take. */
function mayHaveDecimalComma(bytes: Uint8Array, from: number, to: number): boolean {
  let k = to - 1;
  for (let c = bytes[k]; k >= from && c !== 0x2c && (isAsciiNoise(c) || isAsciiSpace(c)); c = bytes[--k]);
  const lastDigit = k;
  while (k >= from && bytes[k] >= 0x30 && bytes[k] <= 0x39) k--;
  return !(k === lastDigit || k < from || bytes[k] !== 0x2c);
}

/** The plain number "-12.5" (at most 15 digits) of the cell, else null: the usual cell, read exactly. */
export function plainNumberBytes(bytes: Uint8Array, from: number, to: number): number | null {
  let i = from;
  const negative = bytes[i] === 0x2d;
  if (negative) i++;
  let mantissa = 0;
  const intStart = i;
  let d = 0;
  while (i < to && (d = bytes[i] - 0x30) >= 0 && d <= 9) {
    mantissa = mantissa * 10 + d;
    i++;
  }
  const intDigits = i - intStart;
  if (intDigits === 0 || intDigits > 15) return null;
  if (i === to) return negative ? -mantissa : mantissa;
  if (bytes[i] !== 0x2e) return null;
  i++;
  const fracStart = i;
  while (i < to && (d = bytes[i] - 0x30) >= 0 && d <= 9) {
    mantissa = mantissa * 10 + d;
    i++;
  }
  const fracDigits = i - fracStart;
  if (i !== to || fracDigits === 0 || intDigits + fracDigits > 15) return null;
  const value = mantissa / EXACT_POWERS[fracDigits];
  return negative ? -value : value;
}

function noisyNumberBytes(bytes: Uint8Array, from: number, to: number): number | null {
  let state = 0; // 0 start, 1 after minus, 2 integer digits, 3 after point, 4 fraction digits
  let noisy = false;
  let negative = false;
  let mantissa = 0;
  let exact = true;
  let decimals = 0;
  for (let i = from; i < to; i++) {
    const c = bytes[i];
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
    } else if (isAsciiNoise(c) || isAsciiSpace(c)) {
      noisy = true;
    } else {
      return null;
    }
  }
  if (state !== 2 && state !== 4) return null;
  // Too many digits for the exact reading: the text reader's general one decides.
  if (!exact || decimals >= EXACT_POWERS.length) return parseTrimmedNumber(asciiString(bytes, from, to));
  let value = decimals === 0 ? mantissa : mantissa / EXACT_POWERS[decimals];
  if (negative) value = -value;
  return noisy && bytes[from] === 0x28 && bytes[to - 1] === 0x29 ? -Math.abs(value) : value;
}

function digitsAt(bytes: Uint8Array, from: number, count: number): number {
  let value = 0;
  for (let i = from; i < from + count; i++) {
    const d = bytes[i] - 0x30;
    if (d < 0 || d > 9) return -1;
    value = value * 10 + d;
  }
  return value;
}

// Days since the epoch of the first of each month of the years 1900-2155, filled in as met: a
// date column repeats few months, and the civil-date arithmetic is a good part of reading one.
// Other years are worked out each time; a table of every year would hold half a megabyte.
const FIRST_YEAR = 1900;
const YEARS = 256;
let monthStarts: Int32Array | null = null;
const UNKNOWN = 0x7fffffff;

function monthStart(year: number, month: number): number {
  const at = (year - FIRST_YEAR) * 12 + month - 1;
  if (at < 0 || at >= YEARS * 12) return daysFromCivil(year, month, 1);
  monthStarts ??= new Int32Array(YEARS * 12).fill(UNKNOWN);
  let days = monthStarts[at];
  if (days === UNKNOWN) days = monthStarts[at] = daysFromCivil(year, month, 1);
  return days;
}

/** `parseDateRange` on bytes: the plain "YYYY-MM-DD" read in place, anything else as text. */
export function parseDateBytes(bytes: Uint8Array, from: number, to: number): number | null {
  if (to - from === 10 && bytes[from + 4] === 0x2d && bytes[from + 7] === 0x2d) {
    const year = digitsAt(bytes, from, 4);
    const month = digitsAt(bytes, from + 5, 2);
    const day = digitsAt(bytes, from + 8, 2);
    if (year >= 0 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month)) {
      return (monthStart(year, month) + day - 1) * 86_400_000;
    }
  }
  return parseTrimmedDate(asciiString(bytes, from, to));
}
