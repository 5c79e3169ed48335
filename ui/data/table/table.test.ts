import { describe, expect, it } from "vitest";
import { isTabularFileName, isWorkbookFileName, stripExtension } from "./fileNames";
import { readTable } from "./table";
import { profileFile } from "./profileFile";
import { memoryFile, unreadableFile, workbookFixture } from "../fixtures/testFiles";

describe("file names", () => {
  it.each([
    ["sales.csv", true, false],
    ["Q1.XLSX", true, true],
    ["old.Xls", true, true],
    ["notes.txt", false, false],
    ["csv", false, false],
    ["report.xlsx.pdf", false, false],
  ])("%j tabular=%s workbook=%s", (name, tabular, workbook) => {
    expect(isTabularFileName(name)).toBe(tabular);
    expect(isWorkbookFileName(name)).toBe(workbook);
  });

  it.each([
    ["sales.csv", "sales"],
    ["archive.2024.csv", "archive.2024"],
    [".csv", ".csv"],
    ["README", "README"],
    ["trailing.", "trailing."],
  ])("stripExtension(%j) = %j", (name, stripped) => {
    expect(stripExtension(name)).toBe(stripped);
  });
});

describe("readTable on CSV", () => {
  it("drops a byte-order mark, sniffs the delimiter and names empty headers", async () => {
    const table = await readTable(memoryFile("t.csv", "\ufeff\n  \nid;;name\n1;x;Ann;extra\n2\n"));
    expect(table).toEqual({
      headers: ["id", "column_2", "name"],
      rows: [
        { id: "1", column_2: "x", name: "Ann" },
        { id: "2", column_2: "", name: "" },
      ],
    });
  });

  it("keeps header texts untrimmed and replaces invalid UTF-8 bytes", async () => {
    const bytes = new Uint8Array([...new TextEncoder().encode(" a ,b\nx"), 0xff, ...new TextEncoder().encode(",y\n")]);
    const table = await readTable(memoryFile("t.csv", bytes));
    expect(table.headers).toEqual([" a ", "b"]);
    expect(table.rows[0][" a "]).toBe("x\ufffd");
  });

  it("keeps the later column of a repeated header and stores __proto__ as a plain key", async () => {
    const table = await readTable(memoryFile("t.csv", "__proto__,k,k\n{},1,2\n"));
    expect(table.headers).toEqual(["__proto__", "k", "k"]);
    const row = table.rows[0];
    expect(Object.getPrototypeOf(row)).toBe(Object.prototype);
    expect(Object.keys(row)).toEqual(["__proto__", "k"]);
    expect(Object.getOwnPropertyDescriptor(row, "__proto__")?.value).toBe("{}");
    expect(row.k).toBe("2");
  });

  it("yields nothing for an empty file", async () => {
    expect(await readTable(memoryFile("t.csv", ""))).toEqual({ headers: [], rows: [] });
  });

  it("passes a read failure on unchanged", async () => {
    await expect(readTable(unreadableFile("t.csv"))).rejects.toMatchObject({ name: "NotReadableError" });
    await expect(profileFile(unreadableFile("t.csv"))).rejects.toMatchObject({ name: "NotReadableError" });
  });
});

describe("readTable on workbooks made by an office suite", () => {
  it.each(["sales.xlsx", "sales.xls"])("%s: first sheet as shown, blank rows kept, error cells empty", async (name) => {
    const table = await readTable(workbookFixture(name));
    expect(table).toEqual({
      headers: ["Date", "Region", "Amount", "Share", "Check"],
      rows: [
        { Date: "01-Mar-2024", Region: "North", Amount: "$1,234.50", Share: "12.5%", Check: "1" },
        { Date: "", Region: "", Amount: "", Share: "", Check: "" },
        { Date: "31-Dec-2024", Region: "South", Amount: "-$80.00", Share: "100.0%", Check: "" },
      ],
    });
  });

  it("profiles the display texts", async () => {
    const profile = await profileFile(workbookFixture("sales.xlsx"));
    expect(profile.sourceName).toBe("sales");
    expect(profile.rowCount).toBe(3);
    const [date, , amount, share] = profile.fields;
    expect(date).toMatchObject({ kind: "date", first: "01-Mar-2024", last: "31-Dec-2024", missing: 1 });
    expect(amount).toMatchObject({ kind: "number", min: -80, max: 1234.5, sum: 1154.5 });
    expect(share).toMatchObject({ kind: "number", min: 12.5, max: 100 });
  });

  it.each(["proto.xlsx", "proto.xls"])("%s with __proto__ cells, comments and sheet name leaves Object.prototype alone", async (name) => {
    const before = Object.getOwnPropertyNames(Object.prototype).sort();
    const table = await readTable(workbookFixture(name));
    expect(Object.getOwnPropertyNames(Object.prototype).sort()).toEqual(before);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(table.headers).toEqual(["__proto__", "constructor", "polluted"]);
    expect(Object.getOwnPropertyDescriptor(table.rows[0], "__proto__")?.value).toBe("__proto__");
    expect(table.rows[0].constructor).toBe("prototype");
    expect(Object.getPrototypeOf(table.rows[0])).toBe(Object.prototype);
  });

  it("fails with the reader's own error on a file that is not a workbook", async () => {
    const failure = await readTable(workbookFixture("broken.xlsx")).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).not.toBe("");
  });
});
