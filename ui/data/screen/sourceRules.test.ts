import { describe, expect, it } from "vitest";
import type { DataSource } from "../import/types";
import {
  dataHandoverQuestion,
  documentFormat,
  mergeKnowledge,
  normaliseSourceName,
  portalSourcePath,
  statusLabel,
  tabCounts,
  visibleSources,
} from "./sourceRules";

const source = (name: string, fields: Partial<DataSource> = {}): DataSource => ({
  id: `src:${name}`,
  name,
  category: "file",
  format: "CSV",
  structured: true,
  status: "ready",
  recordCount: 0,
  aiFeedEnabled: false,
  ...fields,
});

describe("Data screen rules", () => {
  it.each([
    ["Sales_Q1-2024.csv", "sales q1 2024"],
    ["sales q1 2024.xlsx", "sales q1 2024"],
    [".csv", ""],
    ["notes.", "notes."],
    ["  Big   __ File--x ", "big file x"],
  ])("normaliseSourceName(%j) is %j", (name, want) => {
    expect(normaliseSourceName(name)).toBe(want);
  });

  it.each([
    ["README", "README"],
    ["", "DOCUMENT"],
    ["q3.report.pdf", "PDF"],
  ])("documentFormat(%j) is %j", (name, want) => {
    expect(documentFormat(name)).toBe(want);
  });

  it("a document named like a file marks the first such file instead of adding a card", () => {
    const first = source("Sales_Q1");
    const twin = source("sales-q1", { id: "src:twin" });
    const merged = mergeKnowledge([first, twin], [
      { name: "Handbook", documents: [{ id: "d1", name: "sales q1.pdf" }, { id: "d2", name: "" }, { id: 7, name: "README", indexing_status: "indexing" }] },
    ]);
    expect(merged.map((s) => [s.id, s.aiKnowledge])).toEqual([
      ["src:Sales_Q1", true],
      ["src:twin", undefined],
      ["src:knowledge:d2", true],
      ["src:knowledge:7", true],
    ]);
    expect(merged[2]).toMatchObject({ name: "Untitled document", format: "DOCUMENT", structured: false, status: "ready", dataType: "Handbook", integrationId: "d2" });
    expect(merged[3]).toMatchObject({ format: "README", status: "indexing" });
    // The caller's entries are not changed in place.
    expect(first.aiKnowledge).toBeUndefined();
  });

  it("counts per tab: Datasets keeps anything with records and nothing without", () => {
    const list = [
      source("Sales Q1", { recordCount: 3 }),
      source("crm", { category: "connected", recordCount: 12 }),
      source("gone", { category: "dataset", recordCount: 4 }),
      source("empty", { category: "connected" }),
      source("doc.pdf", { category: "knowledge", structured: false }),
    ];
    expect(tabCounts(list)).toEqual({ all: 5, files: 1, connected: 2, datasets: 3, knowledge: 1 });
    expect(visibleSources(list, "datasets", "").map((s) => s.name)).toEqual(["Sales Q1", "crm", "gone"]);
  });

  it("search lower-cases and trims only", () => {
    const list = [source("Sales Q1"), source("q1-export"), source("sales_q1"), source("Other")];
    expect(visibleSources(list, "all", " Q1 ").map((s) => s.name)).toEqual(["Sales Q1", "q1-export", "sales_q1"]);
    expect(visibleSources(list, "all", "sales q1").map((s) => s.name)).toEqual(["Sales Q1"]);
  });

  it.each([
    [[], undefined, "Help me add or connect a data source. Ask what kind of data I have and guide me through the next step in chat."],
    [[{ name: "a.csv" }, { name: "b.xlsx" }, { name: "c.pdf" }], undefined, "Summarise a.csv, b.xlsx, c.pdf and highlight what stands out. Do not print the dataset."],
    [[{ name: "a.csv" }], "Own question", "Own question"],
  ])("hand-over of %j asks %j", (files, question, want) => {
    expect(dataHandoverQuestion(files, question)).toBe(want);
  });

  it("labels statuses word by word and links sources in the portal by their encoded id", () => {
    expect(statusLabel("indexing")).toBe("Indexing");
    expect(statusLabel("needs review")).toBe("Needs Review");
    expect(portalSourcePath(source("x", { integrationId: "a/b c" }))).toBe("/data-sources/a%2Fb%20c");
    expect(portalSourcePath(source("x"))).toBe("/data-sources");
  });
});
