import { describe, expect, it } from "vitest";
import { csvBytes, csvFileName, guardCell, toCsv, toTsv } from "./tableText";

describe("guardCell", () => {
  it.each([
    ["=HYPERLINK(\"http://x.test\",\"a\")", "'=HYPERLINK(\"http://x.test\",\"a\")"],
    ["+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"],
    ["-2+3", "'-2+3"],
    ["-A1", "'-A1"],
    ["@SUM(A1:A2)", "'@SUM(A1:A2)"],
    ["\t=1", "'\t=1"],
    ["\r=1", "'\r=1"],
    ["-", "'-"],
    // Plain numbers stay numbers, whatever their sign, grouping or percent.
    ["-12", "-12"],
    ["-1,234.50", "-1,234.50"],
    ["-1.234,50", "-1.234,50"],
    ["+12.5%", "+12.5%"],
    ["-.5", "-.5"],
    ["1,234", "1,234"],
    ["North", "North"],
    ["a=b", "a=b"],
    ["", ""],
  ])("%j is written as %j", (cell, written) => {
    expect(guardCell(cell)).toBe(written);
  });
});

describe("toTsv", () => {
  it("puts cells between tabs and rows on lines, quoting a cell that would break them", () => {
    const rows = [
      ["Region", "Note", "Revenue"],
      ["North", "two\nlines", "1,204.50"],
      ["South", 'say "hi"', "-30"],
      ["East", "a\tb", "=1+1"],
    ];
    expect(toTsv(rows)).toBe(
      'Region\tNote\tRevenue\nNorth\t"two\nlines"\t1,204.50\nSouth\t"say ""hi"""\t-30\nEast\t"a\tb"\t\'=1+1',
    );
  });

  it("leaves commas and semicolons alone", () => {
    expect(toTsv([["a,b", "c;d"]])).toBe("a,b\tc;d");
  });
});

describe("toCsv", () => {
  it("quotes separators, quotes and line breaks and ends every record with CRLF", () => {
    const rows = [
      ["Region", "Revenue"],
      ["North, East", "1,204.50"],
      ['The "big" one', "-12"],
      ["two\r\nlines", "@x"],
      ["a\tb", ""],
    ];
    expect(toCsv(rows)).toBe(
      'Region,Revenue\r\n"North, East","1,204.50"\r\n"The ""big"" one",-12\r\n"two\r\nlines",\'@x\r\na\tb,\r\n',
    );
  });

  it("quotes a guarded cell when the guard leaves a line break in it", () => {
    expect(toCsv([["\r=1"]])).toBe("\"'\r=1\"\r\n");
  });
});

describe("csvBytes", () => {
  it("is UTF-8 after a byte-order mark", () => {
    const bytes = csvBytes([["Stadt", "Umsatz"], ["Zürich", "1.204,50 €"]]);
    expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes)).toBe('\ufeffStadt,Umsatz\r\nZürich,"1.204,50 €"\r\n');
  });
});

describe("csvFileName", () => {
  it.each([
    ["Revenue per month", "revenue-per-month.csv"],
    ["Q3 Sales — Overview!", "q3-sales-overview.csv"],
    ["", "table.csv"],
    ["***", "table.csv"],
    ["../../etc/passwd", "etc-passwd.csv"],
  ])("%j gives %j", (title, name) => {
    expect(csvFileName(title)).toBe(name);
  });
});
