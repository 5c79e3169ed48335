import { describe, expect, it } from "vitest";
import { parseCsv, sniffDelimiter } from "./csv";

describe("parseCsv", () => {
  it.each<[string, string, string[][]]>([
    ["doubled quotes and a delimiter inside quotes", 'a,"b ""x"", c",d\n', [["a", 'b "x", c', "d"]]],
    ["CRLF inside quotes is kept", 'a,"x\r\ny"\n', [["a", "x\r\ny"]]],
    ["CRLF outside quotes ends the row", "a,b\r\nc,d", [["a", "b"], ["c", "d"]]],
    ["lone CR line ends run together", "a,b\rc,d\r", [["a", "bc", "d"]]],
    ["blank and whitespace-only lines are not rows", "\n  \n\t\na,b\n\n , \nc,d\n", [["a", "b"], ["c", "d"]]],
    ["a quote opens anywhere and text around it joins", 'ab"c,d"e,f', [["abc,de", "f"]]],
    ["an unterminated quote runs to the end", 'a,"b\nc,d', [["a", "b\nc,d"]]],
    ["fields are not trimmed", " a , b \n", [[" a ", " b "]]],
    ["empty fields are kept", "a,,c\n,,x\n", [["a", "", "c"], ["", "", "x"]]],
    ["a trailing delimiter adds an empty field", "a,b,\n", [["a", "b", ""]]],
    ["the last line needs no line feed", "a\nb", [["a"], ["b"]]],
    ["ragged rows stay ragged", "a,b,c\n1\n1,2,3,4\n", [["a", "b", "c"], ["1"], ["1", "2", "3", "4"]]],
    ["an empty quoted field at the end is no row", '""', []],
    ["empty text", "", []],
  ])("%s", (_, text, rows) => {
    expect(parseCsv(text)).toEqual(rows);
  });

  it("splits at the given delimiter only", () => {
    expect(parseCsv("a;b,c\n1;2,3", ";")).toEqual([["a", "b,c"], ["1", "2,3"]]);
    expect(parseCsv("a\tb\n1\t2", "\t")).toEqual([["a", "b"], ["1", "2"]]);
  });
});

describe("sniffDelimiter", () => {
  it.each([
    ["a;b;c\n1,2,3", ";"],
    ["a,b;c", ","],
    ["a\tb\tc,d,e", ","],
    ["a\tb\tc,d", "\t"],
    ["a|b|c", "|"],
    ["a;b|c|d", "|"],
    ["plain", ","],
    ["", ","],
    ["\n   \r\n\t\nx;y\n", ";"],
    ['"a,b,c";d;e', ","],
  ])("%j → %j", (text, delimiter) => {
    expect(sniffDelimiter(text)).toBe(delimiter);
  });
});
