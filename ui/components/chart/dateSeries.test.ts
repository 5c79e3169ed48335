import { describe, expect, it } from "vitest";
import { detectDateSeries } from "./dateSeries";

const utc = (...parts: [number, number, number?]) => Date.UTC(parts[0], parts[1] - 1, parts[2] ?? 1);

describe("detectDateSeries", () => {
  it.each<[string, string[], string | null, number[]?]>([
    ["months, ISO", ["2025-10", "2025-11", "2025-12", "2026-01"], "month", [utc(2025, 10), utc(2025, 11), utc(2025, 12), utc(2026, 1)]],
    ["months with a gap", ["2025-01", "2025-02", "2025-05"], "month", [utc(2025, 1), utc(2025, 2), utc(2025, 5)]],
    ["months by name", ["Jan 2026", "February 2026", "Sept 2026"], "month", [utc(2026, 1), utc(2026, 2), utc(2026, 9)]],
    ["quarters", ["2025-Q3", "2025-Q4", "2026-Q1"], "quarter", [utc(2025, 7), utc(2025, 10), utc(2026, 1)]],
    ["quarters written first", ["Q3 2025", "Q4 2025", "Q1 2026"], "quarter"],
    ["years", ["2023", "2024", "2025"], "year", [utc(2023, 1), utc(2024, 1), utc(2025, 1)]],
    ["days", ["2026-02-27", "2026-02-28", "2026-03-01"], "day", [utc(2026, 2, 27), utc(2026, 2, 28), utc(2026, 3, 1)]],
    ["week starts", ["2026-03-02", "2026-03-09", "2026-03-16"], "week"],
    ["ISO weeks", ["2026-W01", "2026-W02", "2026-W03"], "week", [utc(2025, 12, 29), utc(2026, 1, 5), utc(2026, 1, 12)]],
    ["times of day", ["2026-03-01T09:00:00Z", "2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z"], "day"],
    // Not a line: categories, rankings, mixtures, impossible dates and too few points.
    ["regions", ["North", "South", "East"], null],
    ["months ranked by size", ["2025-11", "2025-09", "2025-10"], null],
    ["a repeated month", ["2025-09", "2025-09", "2025-10"], null],
    ["months and years mixed", ["2024", "2025-01", "2025-02"], null],
    ["one label that is no date", ["2025-01", "2025-02", "Total"], null],
    ["a day that does not exist", ["2026-02-27", "2026-02-28", "2026-02-30"], null],
    ["codes that look like years", ["1001", "1002", "1003"], null],
    ["a month name that is not one", ["Ma 2026", "Jun 2026", "Jul 2026"], null],
    ["two points", ["2025-01", "2025-02"], null],
    ["nothing", [], null],
  ])("%s", (_name, labels, grain, times) => {
    const series = detectDateSeries(labels);
    expect(series?.grain ?? null).toBe(grain);
    if (times) expect(series?.times).toEqual(times);
  });
});
