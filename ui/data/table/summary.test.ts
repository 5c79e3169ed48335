import { describe, expect, it } from "vitest";
import { describeDataset, guessDatasetDomain, suggestFieldPrompt, type DatasetSummaryOptions } from "./summary";
import { buildDatasetProfile } from "./profile";
import type { DatasetProfile, FieldProfile } from "./types";

const rows = Array.from({ length: 7 }, (_, i) => ({
  Region: ["North", "South", "East"][i % 3],
  Amount: String((i + 1) * 100),
  Day: `2024-01-0${i + 1}`,
  Paid: i % 2 ? "yes" : "no",
}));
const sales = buildDatasetProfile("Q3 sales", ["Region", "Amount", "Day", "Paid"], rows);

const lines = (profile: DatasetProfile, options?: DatasetSummaryOptions) => describeDataset(profile, options).split("\n");

describe("describeDataset", () => {
  it("introduces a temporary file by its file name and shows up to five sample rows", () => {
    const text = describeDataset(sales, { temporary: true, fileName: "Q3 sales.xlsx" });
    expect(text.split("\n")).toEqual([
      "Attached file (temporary analysis only \u2014 NOT saved): Q3 sales.xlsx",
      "Rows: 7; fields: 4",
      "Field profile:",
      "- Region [text] distinct=3; top: North (3), South (2), East (2)",
      "- Amount [number] min=100 max=700 mean=400 sum=2,800; top: 100 (1), 200 (1), 300 (1)",
      "- Day [date] from=2024-01-01 to=2024-01-07; top: 2024-01-01 (1), 2024-01-02 (1), 2024-01-03 (1)",
      "- Paid [boolean] distinct=2; top: no (4), yes (3)",
      "Sample rows (first 5):",
      '{"Region":"North","Amount":"100","Day":"2024-01-01","Paid":"no"}',
      '{"Region":"South","Amount":"200","Day":"2024-01-02","Paid":"yes"}',
      '{"Region":"East","Amount":"300","Day":"2024-01-03","Paid":"no"}',
      '{"Region":"North","Amount":"400","Day":"2024-01-04","Paid":"yes"}',
      '{"Region":"South","Amount":"500","Day":"2024-01-05","Paid":"no"}',
      "Rules: answer from this profile and the sample rows; never print the full dataset or raw rows; do not save, upload or import this file unless the user explicitly asks to.",
    ]);
  });

  it("introduces an imported dataset by its source name with at most three sample rows", () => {
    const out = lines(sales, { fileName: "ignored.csv", integrationId: "file_1", storedRows: 7, aiFeed: true, knowledge: true });
    expect(out.slice(0, 4)).toEqual([
      "Imported dataset (already saved \u2014 do not import it again): Q3 sales",
      "Rows: 7 (7 stored for querying); fields: 4",
      "Integration id: file_1",
      "AI Feed: on; AI Knowledge: indexed",
    ]);
    expect(out).toContain("Sample rows (first 3):");
    expect(out.filter((line) => line.startsWith("{"))).toHaveLength(3);
    expect(out.at(-1)).toBe(
      "Rules: answer from this profile; never print the full dataset or raw rows; do not create a report unless the user explicitly asks for one.",
    );
  });

  it.each<[string, DatasetSummaryOptions, string[], string[]]>([
    ["stored rows 0 is shown", { storedRows: 0 }, ["Rows: 7 (0 stored for querying); fields: 4"], []],
    ["absent stored rows are not", {}, ["Rows: 7; fields: 4"], ["AI Feed"]],
    ["feed off without knowledge", { aiFeed: false }, ["AI Feed: off; AI Knowledge: not indexed"], []],
    ["knowledge alone prints no feed line", { knowledge: true }, [], ["AI Feed", "AI Knowledge"]],
    ["an empty integration id prints nothing", { integrationId: "" }, [], ["Integration id"]],
    ["an empty file name falls back to the source name", { temporary: true, fileName: "" },
      ["Attached file (temporary analysis only \u2014 NOT saved): Q3 sales"], []],
  ])("%s", (_, options, present, absent) => {
    const out = lines(sales, options);
    for (const line of present) expect(out).toContain(line);
    for (const part of absent) expect(out.some((line) => line.includes(part))).toBe(false);
  });

  it("lists 60 of 75 fields, then how many more", () => {
    const headers = Array.from({ length: 75 }, (_, i) => `c${i + 1}`);
    const out = lines(buildDatasetProfile("wide", headers, []));
    expect(out.filter((line) => line.startsWith("- c"))).toHaveLength(60);
    expect(out[out.indexOf("- c60 [text] distinct=0") + 1]).toBe("\u2026 15 more fields");
    expect(out).not.toContain("- c61 [text] distinct=0");
    expect(out.some((line) => line.startsWith("Sample rows"))).toBe(false);
  });

  it("writes placeholder and statistic-less fields with dashes", () => {
    const fields: FieldProfile[] = [
      { name: "n", kind: "number", distinct: 0, missing: 0, top: [] },
      { name: "d", kind: "date", distinct: 0, missing: 0, top: [] },
      { name: "h", kind: "text", distinct: 0, missing: 0, top: [] },
    ];
    const out = lines({ sourceName: "s", rowCount: 0, headers: ["n", "d", "h"], fields, preview: [] });
    expect(out).toContain("- n [number] min=\u2014 max=\u2014 mean=\u2014 sum=\u2014");
    expect(out).toContain("- d [date] from=\u2014 to=\u2014");
    expect(out).toContain("- h [text] distinct=0");
  });

  it("writes sample rows as compact JSON in header order, each key once, non-ASCII as is", () => {
    const profile = buildDatasetProfile("s", ["2", "名前", "2", "q\""], [{ "2": "b", 名前: "ä\n", 'q"': "x" }]);
    expect(lines(profile, { temporary: true })).toContain('{"2":"b","名前":"ä\\n","q\\"":"x"}');
  });

  it("cuts a long block at 8,000 characters and marks the cut", () => {
    const headers = Array.from({ length: 60 }, (_, i) => `${"h".repeat(150)}${i}`);
    const text = describeDataset(buildDatasetProfile("big", headers, [Object.fromEntries(headers.map((h) => [h, "v"]))]));
    expect(text).toHaveLength(8002);
    expect(text.endsWith("\n\u2026")).toBe(true);
    expect(text.startsWith("Imported dataset (already saved \u2014 do not import it again): big\nRows: 1; fields: 60\n")).toBe(true);
  });

  it("leaves a block of exactly 8,000 characters whole", () => {
    const base = describeDataset(buildDatasetProfile("", ["a"], []));
    const name = "n".repeat(8000 - base.length);
    const text = describeDataset(buildDatasetProfile(name, ["a"], []));
    expect(text).toHaveLength(8000);
    expect(text.endsWith("\u2026")).toBe(false);
  });
});

describe("suggestFieldPrompt", () => {
  it.each([
    ["number", 'In Q3 sales, analyse "F": distribution, min/max/average, and any outliers. Do not print the dataset.'],
    ["date", 'In Q3 sales, show the trend over "F". Do not print the dataset.'],
    ["boolean", 'In Q3 sales, break down "F" by value. Do not print the dataset.'],
    ["text", 'In Q3 sales, show the top values and counts for "F" and what stands out. Do not print the dataset.'],
  ] as const)("%s", (kind, prompt) => {
    expect(suggestFieldPrompt(sales, { name: "F", kind, distinct: 0, missing: 0, top: [] })).toBe(prompt);
  });
});

describe("guessDatasetDomain", () => {
  it.each<[string[], string | null]>([
    [["Order ID", "Customer", "Amount", "Account"], "sales transactions"],
    [["Name", "Email"], null],
    [[], null],
    [["Items", "Units"], "inventory or stock data"],
    [["Roles"], "people or HR data"],
    [["Ticket", "Priority", "Tax"], "customer support data"],
    // One keyword each: the tie goes to the earlier category.
    [["Balance", "Stock"], "financial records"],
    // A keyword repeated still counts once.
    [["Tax", "Tax 2", "Tax 3", "Total", "Amount"], "sales transactions"],
    [["CAMPAIGN", "Clicks", "Spend"], "marketing or campaign data"],
    [["Shipment", "Carrier"], "logistics or delivery data"],
  ])("%j → %j", (headers, domain) => {
    expect(guessDatasetDomain(headers)).toBe(domain);
  });
});
