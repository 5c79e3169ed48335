import { describe, expect, it } from "vitest";
import cases from "../../../fixtures/cell-cases.json";
import { parseDateCell, parseNumberCell } from "./cells";

// The same table runs against the backend's reader, so both sides read a cell alike.
describe("shared cell cases", () => {
  it.each(cases.numbers as [string, number | null][])("number %j is %j", (text, value) => {
    expect(parseNumberCell(text)).toBe(value);
  });

  it.each(cases.dates as [string, string | null][])("date %j is %j", (text, instant) => {
    expect(parseDateCell(text)).toBe(instant === null ? null : Date.parse(instant));
  });
});
