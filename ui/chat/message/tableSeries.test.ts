import { describe, expect, it } from "vitest";
import { tableSeries } from "./tableSeries";

describe("tableSeries", () => {
  it("makes a line of each column of figures when the first column runs over months", () => {
    const found = tableSeries([
      ["Month", "Revenue", "Share", "Orders"],
      ["2025-10", "1,204.50", "40%", "12"],
      ["2025-11", "980", "35%", ""],
      ["2025-12", "-30.25", "25%", "9"],
    ]);
    expect(found?.labels).toEqual(["2025-10", "2025-11", "2025-12"]);
    expect(found?.times).toEqual([Date.UTC(2025, 9, 1), Date.UTC(2025, 10, 1), Date.UTC(2025, 11, 1)]);
    expect(found?.series).toEqual([
      { name: "Revenue", values: [1204.5, 980, -30.25], shown: ["1,204.50", "980", "-30.25"] },
      { name: "Orders", values: [12, null, 9], shown: ["12", "", "9"] },
    ]);
  });

  it.each([
    ["regions", [["Region", "Revenue"], ["North", "1"], ["South", "2"], ["East", "3"]]],
    ["months without figures", [["Month", "Note"], ["2025-10", "up"], ["2025-11", "down"], ["2025-12", "flat"]]],
    ["a single column", [["Month"], ["2025-10"], ["2025-11"], ["2025-12"]]],
    ["no rows", [["Month", "Revenue"]]],
    ["nothing", []],
  ])("finds no line in %s", (_name, cells) => {
    expect(tableSeries(cells)).toBeNull();
  });
});
