import { describe, expect, it } from "vitest";
import { formatStat, isBooleanCell, parseDateCell, parseNumberCell } from "./cells";
import { parseDateBytes } from "./cellBytes";

describe("parseNumberCell", () => {
  it.each([
    ["42", 42],
    ["-5", -5],
    ["  3.25 ", 3.25],
    ["$1,234.50", 1234.5],
    ["(1,200)", -1200],
    ["(-7)", -7],
    ["12%", 12],
    ["1 234", 1234],
    ["1\u00a0234", 1234],
    ["1.234,5", 1234.5],
    // A comma is decimal only when it is the last one, with digits and nothing but noise after it.
    ["980,00", 980],
    ["12,5 €", 12.5],
    ["-0,75", -0.75],
    ["(1.234,56)", -1234.56],
    ["1.2.3,5", 123.5],
    ["1,234", 1234],
    ["1,5,0", 150],
    ["5,)", 5],
    ["€9", 9],
    ["£9.5", 9.5],
    ["¥100", 100],
    ["-$3", -3],
  ])("%j is %d", (text, value) => {
    expect(parseNumberCell(text)).toBe(value);
  });

  it.each(["", "   ", "n/a", "+5", ".5", "5.", "1e3", "1-2", "$", "()", "12 apples", "0x10", "Infinity", "--1"])(
    "%j is not a number",
    (text) => {
      expect(parseNumberCell(text)).toBeNull();
    },
  );

  it("gives none for digit strings too long to be finite", () => {
    expect(parseNumberCell("9".repeat(400))).toBeNull();
  });
});

describe("parseDateCell", () => {
  it.each([
    ["2024-03-01", Date.UTC(2024, 2, 1)],
    ["2024-03-01T10:30:00Z", Date.UTC(2024, 2, 1, 10, 30)],
    ["2024-03-01T10:30:00.250+02:00", Date.UTC(2024, 2, 1, 8, 30, 0, 250)],
    ["2024-03-01 23:59", Date.UTC(2024, 2, 1, 23, 59)],
    ["2024-03", Date.UTC(2024, 2, 1)],
    ["2024/3/9", Date.UTC(2024, 2, 9)],
    ["03/01/2024", Date.UTC(2024, 2, 1)],
    ["31/12/2024", Date.UTC(2024, 11, 31)],
    ["3/1/24", Date.UTC(2024, 2, 1)],
    ["1/1/99", Date.UTC(1999, 0, 1)],
    ["01-Mar-2024", Date.UTC(2024, 2, 1)],
    ["1-sept-2024", Date.UTC(2024, 8, 1)],
    ["12/25/2024 9:05 PM", Date.UTC(2024, 11, 25, 21, 5)],
    ["2024-02-29", Date.UTC(2024, 1, 29)],
  ])("%j is a date", (text, ms) => {
    expect(parseDateCell(text)).toBe(ms);
  });

  it.each(["", "-5", "-5.5", "2024", "20240301", "hello", "a-b", "2023-02-29", "2024-13-01", "2024-00-10", "13/13/2024",
    "2024-03-01T25:00", "01-Foo-2024", "555-1234", "1/2", "2024-03-01 is due"])("%j is not a date", (text) => {
    expect(parseDateCell(text)).toBeNull();
  });
});

describe("isBooleanCell", () => {
  it.each([
    ["true", true], ["FALSE", true], [" Yes ", true], ["no", true],
    ["1", false], ["0", false], ["y", false], ["n", false], ["", false], ["yes!", false],
  ])("%j → %s", (text, expected) => {
    expect(isBooleanCell(text)).toBe(expected);
  });
});

describe("formatStat", () => {
  it.each([
    [undefined, "\u2014"],
    [null, "\u2014"],
    [Number.NaN, "\u2014"],
    [Number.POSITIVE_INFINITY, "\u2014"],
    [12.5, "12.5"],
    [3, "3"],
    [-0.333, "-0.33"],
    [0.125, "0.13"],
    [-0.125, "-0.12"],
    [1.005, "1.01"],
    [-0.004, "0"],
    [-0.005, "0"],
    [999.996, "1000"],
    [999.994, "999.99"],
    [1234.567, "1,234.57"],
    [-1000, "-1,000"],
    [1234567.891, "1,234,567.89"],
    [1e-9, "0"],
  ])("%s → %j", (value, text) => {
    expect(formatStat(value, "en-US")).toBe(text);
  });

  it("groups by the given locale", () => {
    expect(formatStat(1234.5, "de-DE")).toBe("1.234,5");
  });
});

describe("parseDateCell plain days", () => {
  it("reads YYYY-MM-DD like the general date-time form across centuries and leap days", () => {
    for (const day of ["0001-01-01", "1600-02-29", "1899-12-31", "1969-12-31", "2000-02-29", "2100-02-28", "9999-12-31"]) {
      expect(parseDateCell(day)).toBe(parseDateCell(`${day}T00:00:00Z`));
    }
    expect(parseDateCell("2100-02-29")).toBeNull();
  });

  it("reads them from bytes as from text, either side of the years whose months are remembered", () => {
    const days = ["0001-01-01", "1600-02-29", "1899-12-31", "1900-01-01", "1970-01-01", "2155-12-31", "2156-01-01", "9999-12-31", "2155-02-29"];
    // Twice each: the second read of a remembered month comes from the table.
    for (const day of [...days, ...days]) expect(parseDateBytes(new TextEncoder().encode(day), 0, 10)).toBe(parseDateCell(day));
  });
});

describe("parseNumberCell precision", () => {
  it("gives exactly the double Number() gives for the digits", () => {
    const cases = ["0.1", "0.3", "123.456", "-0.0", "1.005", "9007199254740993", "9007199254740992.5", "0.1234567890123456789",
      "179769313486231570000000000000000000000000000000000000000000000000000000000000000000000000000000000.5", "00012.50"];
    let seed = 1;
    for (let i = 0; i < 2000; i++) {
      seed = (seed * 48271) % 2147483647;
      const digits = String(seed).padStart(10, "0");
      const point = seed % 10;
      cases.push(point === 0 ? digits : `${digits.slice(0, point)}.${digits.slice(point)}`);
    }
    for (const text of cases) {
      expect(Object.is(parseNumberCell(text), Number(text))).toBe(true);
      expect(parseNumberCell(`$${text.replace(/^(\d{1,3})(\d{3})/, "$1,$2")}`)).toBe(Number(text));
    }
  });
});
