import { describe, expect, it } from "vitest";
import { countLine, documentLine, feedPreferenceOf, knowledgeHandoverPath, pageCount, pageOf, visibleDocuments } from "./knowledgeRules";

describe("Knowledge screen rules", () => {
  it("pages by 10: 25 documents are 3 pages, the third holds 21 to 25", () => {
    const docs = Array.from({ length: 25 }, (_, i) => ({ id: i + 1, name: `doc ${i + 1}` }));
    expect(pageCount(docs.length)).toBe(3);
    expect(pageCount(0)).toBe(1);
    expect(pageOf(docs, 3).map((d) => d.id)).toEqual([21, 22, 23, 24, 25]);
    expect(visibleDocuments(docs, "  DOC 2 ").map((d) => d.id)).toEqual([2, 20, 21, 22, 23, 24, 25]);
  });

  it.each([
    [{}, "indexed"],
    [{ word_count: 12345 }, `indexed · ${(12345).toLocaleString()} words`],
    [{ indexing_status: "waiting", word_count: "12" }, "waiting"],
  ])("document %j reads %j", (doc, want) => {
    expect(documentLine(doc)).toBe(want);
  });

  it.each([
    [1, false, "1 document in this knowledge base"],
    [2, true, "2 documents found"],
    [0, false, "0 documents in this knowledge base"],
  ])("count %i (searching %s) reads %j", (n, searching, want) => {
    expect(countLine(n, searching)).toBe(want);
  });

  it.each([
    [{ ai_feed_enabled: false }, false],
    ['{"ai_feed_enabled":false}', false],
    [{ datasetName: "x" }, true],
    [null, true],
    ["not json", true],
  ])("stored preference %j is %s", (value, want) => {
    expect(feedPreferenceOf(value)).toBe(want);
  });

  it("hands files to the chat with a knowledge intent", () => {
    expect(decodeURIComponent(knowledgeHandoverPath([{ name: "notes.pdf" }, { name: "q3.xlsx" }]))).toBe(
      "/?intent=knowledge&q=Summarise notes.pdf, q3.xlsx and highlight what stands out.",
    );
    expect(knowledgeHandoverPath([])).toBe(`/?intent=knowledge&q=${encodeURIComponent("Help me add a document to my knowledge base")}`);
  });
});
