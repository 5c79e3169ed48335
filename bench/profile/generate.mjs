// Deterministic synthetic CSV files for the profiling benchmark.

function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const REGIONS = ["North", "South", "East", "West", "Central"];
const WORDS = ["alpha", "bravo", "late", "refund", "priority", "bulk", "gift", "promo", "return", "damaged", "express"];
const HEADER = "id,order_date,customer,region,amount,quantity,paid,note,score";

function pick(next, list) {
  return list[Math.floor(next() * list.length)];
}

function money(next) {
  const value = next() * 25_000 - 2_000;
  const text = Math.abs(value).toLocaleString("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  return value < 0 ? `($${text})` : `$${text}`;
}

function day(next) {
  const month = 1 + Math.floor(next() * 12);
  const date = 1 + Math.floor(next() * 28);
  return `2024-${String(month).padStart(2, "0")}-${String(date).padStart(2, "0")}`;
}

/**
 * Every text field quoted, with delimiters, doubled quotes and the odd line break inside
 * quotes; about one cell in forty left empty.
 */
function quotedRow(next, id) {
  const note = `${pick(next, WORDS)}, ${pick(next, WORDS)}${next() < 0.1 ? ' "urgent"' : ""}${next() < 0.02 ? "\r\nsee ticket" : ""}`;
  return [
    String(id),
    `"${day(next)}"`,
    `"${pick(next, WORDS)} ${pick(next, WORDS)} Ltd, ${Math.floor(next() * 500)}"`,
    `"${pick(next, REGIONS)}"`,
    `"${money(next)}"`,
    String(1 + Math.floor(next() * 40)),
    `"${next() < 0.5 ? "yes" : "no"}"`,
    next() < 0.025 ? '""' : `"${note.replaceAll('"', '""')}"`,
    (next() * 100).toFixed(3),
  ].join(",");
}

/** Plain fields; only the occasional note with a comma is quoted. */
function lightRow(next, id) {
  const amount = (next() * 25_000 - 2_000).toFixed(2);
  const note = next() < 0.03 ? `"${pick(next, WORDS)}, ${pick(next, WORDS)}"` : pick(next, WORDS);
  return [
    String(id),
    day(next),
    `${pick(next, WORDS)}_${Math.floor(next() * 500)}`,
    pick(next, REGIONS),
    amount,
    String(1 + Math.floor(next() * 40)),
    next() < 0.5 ? "true" : "false",
    next() < 0.025 ? "" : note,
    (next() * 100).toFixed(3),
  ].join(",");
}

/** A CSV text of about `bytes` bytes (ASCII, so characters and bytes agree). */
export function syntheticCsv(kind, bytes, seed = 7) {
  const next = random(seed);
  const makeRow = kind === "quoted" ? quotedRow : lightRow;
  const lines = [HEADER];
  let size = HEADER.length + 2;
  for (let id = 1; size < bytes; id++) {
    const line = makeRow(next, id);
    lines.push(line);
    size += line.length + 2;
  }
  return lines.join("\r\n") + "\r\n";
}

export const CASES = [
  { name: "quoted mixed 20 MB", kind: "quoted", bytes: 20 * 1024 * 1024 },
  { name: "lightly quoted 10 MB", kind: "light", bytes: 10 * 1024 * 1024 },
];

/** With --large: the same two kinds at 100 and 200 MB, for the growth curve. */
export const LARGE_CASES = [
  { name: "quoted mixed 100 MB", kind: "quoted", bytes: 100 * 1024 * 1024 },
  { name: "lightly quoted 100 MB", kind: "light", bytes: 100 * 1024 * 1024 },
  { name: "quoted mixed 200 MB", kind: "quoted", bytes: 200 * 1024 * 1024 },
  { name: "lightly quoted 200 MB", kind: "light", bytes: 200 * 1024 * 1024 },
];

export function casesFor(large) {
  return large ? [...CASES, ...LARGE_CASES] : CASES;
}
