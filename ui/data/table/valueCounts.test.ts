import { describe, expect, it } from "vitest";
import { random } from "../fixtures/testFiles";
import { ValueCounts } from "./valueCounts";

/** The ranking by a Map and a stable sort: count descending, first appearance on ties. */
function reference(values: string[], limit: number) {
  const counts = new Map<string, number>();
  for (const value of values) counts.set(value, (counts.get(value) ?? 0) + 1);
  return [...counts].sort((a, b) => b[1] - a[1]).slice(0, limit).map(([value, count]) => ({ value, count }));
}

describe("ValueCounts", () => {
  // Few distinct values make ties at every place; many make most counts 1, the ties decided by
  // first appearance among thousands. Non-ASCII values are counted apart and ranked with the rest.
  it.each([
    [1, 6, 5],
    [2, 40, 5],
    [3, 3000, 5],
    [4, 12, 1],
    [5, 12, 30],
  ])("ranks like a full sort (seed %i, %i values drawn from, top %i)", (seed, spread, limit) => {
    const next = random(seed);
    const values: string[] = [];
    for (let i = 0; i < 5000; i++) {
      const k = Math.floor(next() ** 2 * spread);
      values.push(k % 7 === 3 ? `é${k}` : `v${k}`);
    }
    // Also with every outgrown table freed at once (detached, so a later read of one gives nothing).
    const released: ArrayBuffer[] = [];
    const both = [new ValueCounts(), new ValueCounts((buffer) => (released.push(buffer), structuredClone(buffer, { transfer: [buffer] })))];
    const encoder = new TextEncoder();
    for (const value of values) {
      // ASCII values come as bytes or as strings: both count as one value.
      if (value.startsWith("v") && next() < 0.5) {
        const bytes = encoder.encode(` ${value} `);
        for (const counts of both) counts.addBytes(bytes, 1, bytes.length - 1);
      } else {
        for (const counts of both) counts.addString(value);
      }
    }
    for (const counts of both) {
      expect(counts.top(limit)).toEqual(reference(values, limit));
      expect(counts.size).toBe(new Set(values).size);
      // Settled (the tables let go), the ranking and size stay.
      counts.settle(limit);
      expect(counts.top(limit)).toEqual(reference(values, limit));
      expect(counts.size).toBe(new Set(values).size);
    }
    expect(released.every((buffer) => buffer.byteLength === 0)).toBe(true);
    expect(released.length).toBeGreaterThanOrEqual(3);
  });
});
