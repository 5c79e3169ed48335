import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { DatasetCard } from "./DatasetCard";
import { ImportDraftCard } from "./ImportDraftCard";
import type { ImportedSource } from "./types";

const field = (name: string, kind: "number" | "text" = "text") => ({ name, kind, distinct: 1, missing: 0, top: [] });

describe("ImportDraftCard", () => {
  it("shows the files, the detected fields and the choices a table allows", () => {
    const onChoose = vi.fn();
    const headers = Array.from({ length: 12 }, (_, i) => `f${i}`);
    const profile = { sourceName: "sales", rowCount: 120, headers, fields: [], preview: [] };
    render(
      <ImportDraftCard
        draft={{
          files: [{ file: new File([""], "sales.csv"), profile, error: "" }, { file: new File([""], "bad.csv"), profile: null, error: "Could not read this file" }],
          question: "Top region?", analytics: true, knowledge: false, feed: false, busy: false, error: "",
        }}
        onChoose={onChoose} onRemove={vi.fn()} onImport={vi.fn()} onAskWithoutSaving={vi.fn()}
      />,
    );
    expect(screen.getByText("Add 2 files to your workspace")).toBeInTheDocument();
    expect(screen.getByText("Then: “Top region?”")).toBeInTheDocument();
    expect(screen.getByText("120 rows · 12 fields")).toBeInTheDocument();
    expect(screen.getByText("Could not read this file")).toBeInTheDocument();
    expect(screen.getByText("+2 more")).toBeInTheDocument();
    fireEvent.click(screen.getByLabelText("Include in AI Feed"));
    expect(onChoose).toHaveBeenCalledWith({ feed: true });
  });

  it("offers only AI Knowledge for a document and shows the import running", () => {
    render(
      <ImportDraftCard
        draft={{ files: [{ file: new File([""], "notes.pdf"), profile: null, error: "" }], question: "", analytics: false, knowledge: true, feed: false, busy: true, error: "" }}
        onChoose={vi.fn()} onRemove={vi.fn()} onImport={vi.fn()} onAskWithoutSaving={vi.fn()}
      />,
    );
    expect(screen.getByText("Add this file to your workspace")).toBeInTheDocument();
    expect(screen.queryByLabelText("Analytics (queryable)")).toBeNull();
    expect(screen.getByText("Importing...").closest("button")).toBeDisabled();
    expect(screen.getByText("Ask about it without saving")).toBeDisabled();
  });
});

describe("DatasetCard", () => {
  const source: ImportedSource = {
    sourceName: "sales", rowCount: 1200, storedRows: 300, headers: Array.from({ length: 8 }, (_, i) => `h${i}`),
    fields: [field("revenue", "number"), ...Array.from({ length: 13 }, (_, i) => field(`t${i}`))],
    preview: [{ h0: "a" }], aiFeed: true, knowledge: false, knowledgeError: "Quota reached",
  };

  it("asks about a field, toggles more fields and the preview", () => {
    const onAsk = vi.fn();
    render(<DatasetCard source={source} onAsk={onAsk} />);
    expect(screen.getByText("300 of 1200 rows · 8 fields")).toBeInTheDocument();
    expect(screen.getByText("AI Knowledge: Quota reached")).toBeInTheDocument();
    fireEvent.click(screen.getByTitle("Ask about revenue"));
    expect(onAsk).toHaveBeenLastCalledWith('In sales, analyse "revenue": distribution, min/max/average, and any outliers. Do not print the dataset.');
    fireEvent.click(screen.getByText("+2 more"));
    expect(screen.getByTitle("Ask about t12")).toBeInTheDocument();
    fireEvent.click(screen.getByText("Preview 5 rows"));
    expect(screen.getAllByRole("columnheader")).toHaveLength(6);
    expect(screen.getByText("Showing 6 of 8 columns.")).toBeInTheDocument();
    expect(screen.getAllByText("—")).toHaveLength(5);
    fireEvent.click(screen.getByText("What stands out?"));
    expect(onAsk).toHaveBeenLastCalledWith("What should I investigate first in sales? Do not print the dataset.");
  });
});
