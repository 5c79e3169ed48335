import { describe, expect, it } from "vitest";
import { analyseAttachment, analyseAttachments, fileKindOf } from "./attachments";
import { memoryFile, unreadableFile, workbookFixture } from "../fixtures/testFiles";

describe("fileKindOf", () => {
  it.each([
    ["report.PDF", "document"],
    ["notes.md", "document"],
    ["deck.pptx", "document"],
    ["photo.JPEG", "image"],
    ["logo.svg", "image"],
    ["data.json", "other"],
    ["book.XLSX", "spreadsheet"],
    ["legacy.xls", "spreadsheet"],
    ["sales.csv", "spreadsheet"],
    ["csv", "other"],
  ])("%j is %s", (name, kind) => {
    expect(fileKindOf({ name })).toBe(kind);
  });
});

describe("analyseAttachment", () => {
  it("adds rows, one sheet, headers and domain for a readable spreadsheet", async () => {
    const file = memoryFile("orders.csv", "Order ID,Customer,Amount\n1,Ann,5\n2,Bob,7\n", "text/csv");
    expect(await analyseAttachment(file)).toEqual({
      name: "orders.csv",
      kind: "spreadsheet",
      mimeType: "text/csv",
      size: file.size,
      contexts: [],
      rowCount: 2,
      sheetCount: 1,
      headers: ["Order ID", "Customer", "Amount"],
      domain: "sales transactions",
    });
  });

  it("gives a null domain when no keyword matches", async () => {
    expect((await analyseAttachment(memoryFile("people.csv", "Name,Email\nA,a@x\n"))).domain).toBeNull();
  });

  it.each([
    ["an unreadable CSV", unreadableFile("gone.csv")],
    ["a broken workbook", workbookFixture("broken.xlsx")],
  ])("keeps only the basic record for %s", async (_, file) => {
    const analysis = await analyseAttachment(file);
    expect(analysis.kind).toBe("spreadsheet");
    for (const key of ["rowCount", "sheetCount", "headers", "domain"]) expect(analysis).not.toHaveProperty(key);
  });

  it("does not read other kinds and defaults the media type", async () => {
    const file = { ...unreadableFile("scan.png"), type: "" };
    expect(await analyseAttachment(file)).toEqual({ name: "scan.png", kind: "image", mimeType: "application/octet-stream", size: 10, contexts: [] });
  });

  it("analyses several files in their order, one failure not stopping the others", async () => {
    const results = await analyseAttachments([
      unreadableFile("a.csv"),
      workbookFixture("sales.xls"),
      memoryFile("b.txt", "hello", "text/plain"),
    ]);
    expect(results.map((r) => [r.name, r.rowCount])).toEqual([["a.csv", undefined], ["sales.xls", 3], ["b.txt", undefined]]);
  });
});
