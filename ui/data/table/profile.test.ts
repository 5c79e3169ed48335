import { describe, expect, it } from "vitest";
import { buildDatasetProfile, profileCsvText, profileField } from "./profile";
import { tableFromCsvText } from "./table";

const column = (values: string[], header = "v") => values.map((value) => ({ [header]: value }));
const repeat = (n: number, make: (i: number) => string) => Array.from({ length: n }, (_, i) => make(i));

describe("profileField kind", () => {
  it.each<[string, string[], string]>([
    ["3 of 4 numbers (0.75) is text", ["10", "(5)", "$7.50", "n/a"], "text"],
    ["9 of 10 numbers (0.9) is number", [...repeat(9, (i) => String(i + 1)), "unknown"], "number"],
    ["8 of 9 numbers is text", [...repeat(8, (i) => String(i)), "x"], "text"],
    ["ISO dates", ["2024-03-01", "2024-03-02", "2023-12-31"], "date"],
    ["negative numbers are numbers, not dates", ["-5", "-6", "-7"], "number"],
    ["yes/no/TRUE is boolean", ["Yes", "no", "TRUE"], "boolean"],
    ["1/0 is number", ["1", "0", "1"], "number"],
    ["no values at all is text", ["", " ", ""], "text"],
  ])("%s", (_, values, kind) => {
    expect(profileField("v", column(values)).kind).toBe(kind);
  });

  it("decides the kind on the first 500 non-empty values only", () => {
    const values = [...repeat(500, (i) => String(i)), ...repeat(600, () => "word")];
    const field = profileField("v", column(values));
    expect(field.kind).toBe("number");
    // Statistics still walk every value, skipping the ones that do not parse.
    expect(field.max).toBe(499);
  });

  it("takes number statistics from the parsable values only", () => {
    const field = profileField("v", column(["1", "2", "3", "4", "5", "6", "7", "8", "$9.00", "oops", ""]));
    expect(field).toMatchObject({ kind: "number", min: 1, max: 9, sum: 45, mean: 5, missing: 1 });
  });

  it("keeps the cell texts of the earliest and latest date, the first of equal times winning", () => {
    const field = profileField("d", column(["2024-03-05", "2024-01-01T00:00:00Z", "2024-12-31", "2024-01-01", "2024/12/31", "2024-06-01", "2024-07-01", "2024-08-01", "2024-09-01", "soon"], "d"));
    expect(field).toMatchObject({ kind: "date", first: "2024-01-01T00:00:00Z", last: "2024-12-31" });
    expect(field.min).toBeUndefined();
  });

  it("gives an empty column missing = rows, distinct 0 and no top", () => {
    expect(profileField("v", column(["", "  ", ""]))).toEqual({ name: "v", kind: "text", distinct: 0, missing: 3, top: [] });
  });

  it("counts a row without the header as missing", () => {
    expect(profileField("v", [{ other: "1" }, { v: "2" }]).missing).toBe(1);
  });
});

describe("profileField distinct and top", () => {
  it("ranks by count, ties in order of first appearance, five at most, values trimmed", () => {
    const values = ["c", " b", "a", "b ", "c", "d", "e", "f", "a", "c"];
    const field = profileField("v", column(values));
    expect(field.distinct).toBe(6);
    expect(field.top).toEqual([
      { value: "c", count: 3 },
      { value: "b", count: 2 },
      { value: "a", count: 2 },
      { value: "d", count: 1 },
      { value: "e", count: 1 },
    ]);
  });

  it("counts only the first 10,000 non-empty values", () => {
    const values = [...repeat(10_000, (i) => `v${i % 100}`), "", ...repeat(50, () => "late")];
    const field = profileField("v", column(values));
    expect(field.distinct).toBe(100);
    expect(field.top[0]).toEqual({ value: "v0", count: 100 });
    expect(field.top.some((entry) => entry.value === "late")).toBe(false);
    expect(field.missing).toBe(1);
  });

  it("cuts top values to 60 units without a mark, counting whole values", () => {
    const long = "x".repeat(61);
    const field = profileField("v", column([long, long, `${"x".repeat(60)}y`]));
    expect(field.top).toEqual([{ value: "x".repeat(60), count: 2 }, { value: "x".repeat(60), count: 1 }]);
    expect(field.distinct).toBe(2);
  });
});

describe("buildDatasetProfile", () => {
  it("cuts preview cells over 60 units to 60 plus an ellipsis and keeps five rows", () => {
    const rows = repeat(7, (i) => `${"é".repeat(61)}${i}`).map((v) => ({ a: v, b: "short" }));
    const profile = buildDatasetProfile("s", ["a", "b"], rows);
    expect(profile.preview).toHaveLength(5);
    expect(profile.preview[0]).toEqual({ a: `${"é".repeat(60)}\u2026`, b: "short" });
    expect(profile.rowCount).toBe(7);
  });

  it("cuts in UTF-16 units, even through a surrogate pair", () => {
    const profile = buildDatasetProfile("s", ["a"], [{ a: `${"x".repeat(59)}😀z` }]);
    expect(profile.preview[0].a).toBe(`${"x".repeat(59)}\ud83d\u2026`);
  });

  it("gives a header-only table text fields with nothing counted and an empty preview", () => {
    const profile = buildDatasetProfile("s", ["a", "b"], []);
    expect(profile).toEqual({
      sourceName: "s",
      rowCount: 0,
      headers: ["a", "b"],
      fields: [
        { name: "a", kind: "text", distinct: 0, missing: 0, top: [] },
        { name: "b", kind: "text", distinct: 0, missing: 0, top: [] },
      ],
      preview: [],
    });
  });
});

describe("profileCsvText", () => {
  it("describes both columns of a repeated header by the later one", () => {
    const profile = profileCsvText("s", "Amount,Region,Amount\nx,North,5\ny,South,7\n");
    expect(profile.headers).toEqual(["Amount", "Region", "Amount"]);
    expect(profile.fields[0]).toEqual(profile.fields[2]);
    expect(profile.fields[0]).toMatchObject({ name: "Amount", kind: "number", min: 5, max: 7 });
    expect(profile.fields[0]).not.toBe(profile.fields[2]);
    expect(profile.preview[0]).toEqual({ Amount: "5", Region: "North" });
  });

  // The streaming path must agree with the row-map path on every awkward input.
  it.each([
    ["quotes, ragged rows and blank lines", '\n\nid,,name,amount,when\n1,"a, b",x,"$1,200",2024-01-02\n2\n\n3,c,"multi\r\nline",(5),2023-05-06\n4,d,,n/a,\n'],
    ["header only", "a;b;c\n"],
    ["a __proto__ column", "__proto__,constructor\n1,2\n3,4\n"],
    ["repeated headers", "a,a,b,a\n1,2,3,4\n5,6\n"],
    ["nothing", "   \n"],
  ])("agrees with the row-map path: %s", (_, text) => {
    const table = tableFromCsvText(text);
    expect(profileCsvText("s", text)).toEqual(buildDatasetProfile("s", table.headers, table.rows));
  });

  it("agrees on a generated table of mixed kinds", () => {
    const lines = ["id,price,day,flag,label,padded,spaced"];
    for (let i = 0; i < 12_000; i++) {
      const day = i % 11 === 0 ? ` 2024/0${(i % 9) + 1}/15 ` : `2024-${String((i % 12) + 1).padStart(2, "0")}-0${(i % 9) + 1}`;
      const padded = i % 5 === 0 ? "  " : ` v${i % 3}\t`;
      const spaced = i % 4 ? ` ${i}.5 ` : i % 8 ? "(12)" : "-0";
      lines.push(`${i},${i % 7 === 0 ? "" : `"$${(i * 1.37).toFixed(2)}"`},${day},${i % 3 ? "yes" : "no"},"L ""${i % 250}""",${padded},${spaced}`);
    }
    const text = lines.join("\r\n");
    const table = tableFromCsvText(text);
    const profile = profileCsvText("s", text);
    expect(profile).toEqual(buildDatasetProfile("s", table.headers, table.rows));
    expect(profile.fields.map((f) => f.kind)).toEqual(["number", "number", "date", "boolean", "text", "text", "number"]);
    expect(profile.fields[5].missing).toBe(2400);
  });
});
