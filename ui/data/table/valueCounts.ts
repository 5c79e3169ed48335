import { asciiString } from "./cellBytes";
import type { TopValue } from "./types";

const EMPTY_SLOTS = 1 << 10;

/**
 * How often each distinct value of a column occurs, in order of first appearance. ASCII values
 * are counted by their bytes in a hash table of their own, so a cell read from the file's bytes
 * is never made a string just to be counted; only the values ranked at the end are decoded. Any
 * other value is a string key of a Map. A string is ASCII or it is not, so no value can be in
 * both, and an ASCII string and the same bytes count as one value.
 */
export class ValueCounts {
  private slots = new Int32Array(EMPTY_SLOTS);
  private hashes = new Int32Array(EMPTY_SLOTS / 2);
  private starts = new Int32Array(EMPTY_SLOTS / 2);
  private lengths = new Int32Array(EMPTY_SLOTS / 2);
  private counts = new Int32Array(EMPTY_SLOTS / 2);
  private orders = new Int32Array(EMPTY_SLOTS / 2);
  private entries = 0;
  private pool = new Uint8Array(1 << 12);
  private poolUsed = 0;
  private readonly others = new Map<string, { count: number; order: number }>();
  private order = 0;

  /** Distinct values so far. */
  get size(): number {
    return this.entries + this.others.size;
  }

  /** Counts the value that is the ASCII range [from, to) of `bytes`. */
  addBytes(bytes: Uint8Array, from: number, to: number): void {
    let hash = 0x811c9dc5;
    for (let i = from; i < to; i++) hash = Math.imul(hash ^ bytes[i], 0x01000193);
    const length = to - from;
    const mask = this.slots.length - 1;
    const pool = this.pool;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const entry = this.slots[slot] - 1;
      if (entry < 0) {
        const start = this.insert(slot, hash, length);
        this.pool.set(bytes.subarray(from, to), start);
        return;
      }
      if (this.hashes[entry] === hash && this.lengths[entry] === length) {
        let i = 0;
        const start = this.starts[entry];
        while (i < length && pool[start + i] === bytes[from + i]) i++;
        if (i === length) {
          this.counts[entry]++;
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
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const entry = this.slots[slot] - 1;
      if (entry < 0) {
        const start = this.insert(slot, hash, length);
        const grown = this.pool;
        for (let i = 0; i < length; i++) grown[start + i] = value.charCodeAt(i);
        return;
      }
      if (this.hashes[entry] === hash && this.lengths[entry] === length) {
        let i = 0;
        const start = this.starts[entry];
        while (i < length && pool[start + i] === value.charCodeAt(i)) i++;
        if (i === length) {
          this.counts[entry]++;
          return;
        }
      }
    }
  }

  /** The `limit` most frequent values, ties in order of first appearance. */
  top(limit: number): TopValue[] {
    const ranked: { entry: number; value: string | null; count: number; order: number }[] = [];
    for (let entry = 0; entry < this.entries; entry++) {
      ranked.push({ entry, value: null, count: this.counts[entry], order: this.orders[entry] });
    }
    for (const [value, { count, order }] of this.others) ranked.push({ entry: -1, value, count, order });
    ranked.sort((a, b) => b.count - a.count || a.order - b.order);
    return ranked.slice(0, limit).map(({ entry, value, count }) => ({
      value: value ?? asciiString(this.pool, this.starts[entry], this.starts[entry] + this.lengths[entry]),
      count,
    }));
  }

  /** Adds an entry of `length` bytes at `slot`; gives where in the pool its bytes go. */
  private insert(slot: number, hash: number, length: number): number {
    if (this.poolUsed + length > this.pool.length) {
      const pool = new Uint8Array(Math.max(this.pool.length * 2, this.poolUsed + length));
      pool.set(this.pool.subarray(0, this.poolUsed));
      this.pool = pool;
    }
    const entry = this.entries++;
    if (entry === this.hashes.length) this.growEntries();
    const start = this.poolUsed;
    this.hashes[entry] = hash;
    this.starts[entry] = start;
    this.lengths[entry] = length;
    this.counts[entry] = 1;
    this.orders[entry] = this.order++;
    this.poolUsed += length;
    this.slots[slot] = entry + 1;
    // Kept at most half full, so a probe ends soon.
    if (this.entries * 2 > this.slots.length) this.rehash();
    return start;
  }

  private growEntries(): void {
    const grow = (old: Int32Array) => {
      const next = new Int32Array(old.length * 2);
      next.set(old);
      return next;
    };
    this.hashes = grow(this.hashes);
    this.starts = grow(this.starts);
    this.lengths = grow(this.lengths);
    this.counts = grow(this.counts);
    this.orders = grow(this.orders);
  }

  private rehash(): void {
    const slots = new Int32Array(this.slots.length * 2);
    const mask = slots.length - 1;
    for (let entry = 0; entry < this.entries; entry++) {
      let slot = this.hashes[entry] & mask;
      while (slots[slot] !== 0) slot = (slot + 1) & mask;
      slots[slot] = entry + 1;
    }
    this.slots = slots;
  }
}
