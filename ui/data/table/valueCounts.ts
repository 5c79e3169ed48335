import { asciiString } from "./cellBytes";
import type { TopValue } from "./types";

const EMPTY_SLOTS = 1 << 10;

// An entry's fields, side by side in one array (one array to grow, and a probe's reads together).
const HASH = 0;
const START = 1;
const LENGTH = 2;
const COUNT = 3;
const ORDER = 4;
const FIELDS = 5;

/**
 * How often each distinct value of a column occurs, in order of first appearance. ASCII values
 * are counted by their bytes in a hash table of their own, so a cell read from the file's bytes
 * is never made a string just to be counted; only the values ranked at the end are decoded. Any
 * other value is a string key of a Map. A string is ASCII or it is not, so no value can be in
 * both, and an ASCII string and the same bytes count as one value.
 */
export class ValueCounts {
  private slots = new Int32Array(EMPTY_SLOTS);
  private table = new Int32Array((EMPTY_SLOTS / 2) * FIELDS);
  private entries = 0;
  private pool = new Uint8Array(1 << 12);
  private poolUsed = 0;
  private readonly others = new Map<string, { count: number; order: number }>();
  private order = 0;
  // Once counting is over: the ranking and size, kept while the tables are let go.
  private settledTop: { limit: number; top: TopValue[]; size: number } | null = null;

  /**
   * `release`, where given, frees a table's memory as soon as it is outgrown or let go (see
   * `releaseBuffer`): the engine would otherwise keep the dead tables until a collection, and in
   * a profile that allocates little that comes late.
   */
  constructor(private readonly release: ((buffer: ArrayBuffer) => void) | null = null) {}

  /** Distinct values so far. */
  get size(): number {
    return this.settledTop?.size ?? this.entries + this.others.size;
  }

  /**
   * Ends the counting: the `limit` top values and the size are kept, and the tables (up to half a
   * megabyte for a column of ten thousand values) are let go, as they are not read again. No value
   * may be added after this.
   */
  settle(limit: number): void {
    const top = this.top(limit);
    this.settledTop = { limit, top, size: this.size };
    this.released(this.slots, this.table, this.pool);
    this.slots = new Int32Array(2);
    this.table = new Int32Array(FIELDS);
    this.pool = new Uint8Array(0);
    this.entries = this.poolUsed = 0;
    this.others.clear();
  }

  /** Counts the value that is the ASCII range [from, to) of `bytes`. */
  addBytes(bytes: Uint8Array, from: number, to: number): void {
    let hash = 0x811c9dc5;
    for (let i = from; i < to; i++) hash = Math.imul(hash ^ bytes[i], 0x01000193);
    const length = to - from;
    const mask = this.slots.length - 1;
    const pool = this.pool;
    const table = this.table;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const entry = this.slots[slot] - 1;
      if (entry < 0) {
        const start = this.insert(slot, hash, length);
        // Copied byte by byte: values are short, and a view to copy from costs more than that.
        const grown = this.pool;
        for (let i = 0; i < length; i++) grown[start + i] = bytes[from + i];
        return;
      }
      const at = entry * FIELDS;
      if (table[at + HASH] === hash && table[at + LENGTH] === length) {
        let i = 0;
        const start = table[at + START];
        while (i < length && pool[start + i] === bytes[from + i]) i++;
        if (i === length) {
          table[at + COUNT]++;
          return;
        }
      }
    }
  }

  /** Counts a value given as a string. */
  addString(value: string): void {
    let hash = 0x811c9dc5;
    for (let i = 0; i < value.length; i++) {
      const c = value.charCodeAt(i);
      if (c >= 0x80) {
        const known = this.others.get(value);
        if (known) known.count++;
        else this.others.set(value, { count: 1, order: this.order++ });
        return;
      }
      hash = Math.imul(hash ^ c, 0x01000193);
    }
    const length = value.length;
    const mask = this.slots.length - 1;
    const pool = this.pool;
    const table = this.table;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const entry = this.slots[slot] - 1;
      if (entry < 0) {
        const start = this.insert(slot, hash, length);
        const grown = this.pool;
        for (let i = 0; i < length; i++) grown[start + i] = value.charCodeAt(i);
        return;
      }
      const at = entry * FIELDS;
      if (table[at + HASH] === hash && table[at + LENGTH] === length) {
        let i = 0;
        const start = table[at + START];
        while (i < length && pool[start + i] === value.charCodeAt(i)) i++;
        if (i === length) {
          table[at + COUNT]++;
          return;
        }
      }
    }
  }

  /** The `limit` most frequent values, ties in order of first appearance. */
  top(limit: number): TopValue[] {
    const settled = this.settledTop;
    if (settled !== null) {
      if (limit > settled.limit) throw new Error(`only the top ${settled.limit} values were kept`);
      return settled.top.slice(0, limit).map((value) => ({ ...value }));
    }
    // A ranking of only the first `limit` places, kept as values pass by: one pass over the
    // entries instead of sorting them all (there are up to ten thousand per column).
    const counts: number[] = [];
    const orders: number[] = [];
    const picks: (number | string)[] = [];
    const consider = (count: number, order: number, pick: number | string) => {
      let at = counts.length;
      while (at > 0 && (counts[at - 1] < count || (counts[at - 1] === count && orders[at - 1] > order))) at--;
      if (at >= limit) return;
      counts.splice(at, 0, count);
      orders.splice(at, 0, order);
      picks.splice(at, 0, pick);
      if (counts.length > limit) {
        counts.pop();
        orders.pop();
        picks.pop();
      }
    };
    const table = this.table;
    for (let entry = 0; entry < this.entries; entry++) {
      const count = table[entry * FIELDS + COUNT];
      const order = table[entry * FIELDS + ORDER];
      // Not among the places when it cannot pass the last of them (orders are distinct).
      if (counts.length === limit && count <= counts[limit - 1]) {
        if (count < counts[limit - 1] || order > orders[limit - 1]) continue;
      }
      consider(count, order, entry);
    }
    for (const [value, { count, order }] of this.others) consider(count, order, value);
    return picks.map((pick, k) => ({
      value: typeof pick === "string" ? pick : asciiString(this.pool, table[pick * FIELDS + START], table[pick * FIELDS + START] + table[pick * FIELDS + LENGTH]),
      count: counts[k],
    }));
  }

  /** Adds an entry of `length` bytes at `slot`; gives where in the pool its bytes go. */
  private insert(slot: number, hash: number, length: number): number {
    if (this.poolUsed + length > this.pool.length) {
      const pool = new Uint8Array(Math.max(this.pool.length * 2, this.poolUsed + length));
      pool.set(this.pool.subarray(0, this.poolUsed));
      this.released(this.pool);
      this.pool = pool;
    }
    const entry = this.entries++;
    if ((entry + 1) * FIELDS > this.table.length) {
      const table = new Int32Array(this.table.length * 2);
      table.set(this.table);
      this.released(this.table);
      this.table = table;
    }
    const start = this.poolUsed;
    const at = entry * FIELDS;
    const table = this.table;
    table[at + HASH] = hash;
    table[at + START] = start;
    table[at + LENGTH] = length;
    table[at + COUNT] = 1;
    table[at + ORDER] = this.order++;
    this.poolUsed += length;
    this.slots[slot] = entry + 1;
    // Kept at most half full, so a probe ends soon.
    if (this.entries * 2 > this.slots.length) this.rehash();
    return start;
  }

  private rehash(): void {
    const slots = new Int32Array(this.slots.length * 2);
    const mask = slots.length - 1;
    for (let entry = 0; entry < this.entries; entry++) {
      let slot = this.table[entry * FIELDS + HASH] & mask;
      while (slots[slot] !== 0) slot = (slot + 1) & mask;
      slots[slot] = entry + 1;
    }
    this.released(this.slots);
    this.slots = slots;
  }

  private released(...tables: (Int32Array | Uint8Array)[]): void {
    if (this.release === null) return;
    for (const table of tables) this.release(table.buffer as ArrayBuffer);
  }
}
