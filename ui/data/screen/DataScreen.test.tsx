import { act, fireEvent, screen, within } from "@testing-library/react";
import { Route, Routes } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { takePendingChatFiles } from "../../chat/records/pendingFiles";
import { renderAt } from "../../tests/fakes/router";
import type { DataSource } from "../import/types";
import { DataScreen } from "./DataScreen";

const fakes = vi.hoisted(() => ({ listDataSources: vi.fn(), listKnowledgeBases: vi.fn(), apiPost: vi.fn() }));
vi.mock("../import/sources", () => ({ listDataSources: fakes.listDataSources }));
vi.mock("../import/knowledge", () => ({ listKnowledgeBases: fakes.listKnowledgeBases }));
vi.mock("../../services/api", () => ({ apiPost: fakes.apiPost }));

const file: DataSource = {
  id: "src:integration:file_1",
  name: "Sales_Q1",
  category: "file",
  format: "CSV",
  structured: true,
  status: "ready",
  recordCount: 1234,
  aiFeedEnabled: false,
  integrationId: "file_1",
  lastSyncedAt: "2026-01-05T10:00:00.000Z",
};

function open() {
  return renderAt(
    "/data",
    <Routes>
      <Route path="/data" element={<DataScreen />} />
      <Route path="*" element={null} />
    </Routes>,
  );
}

beforeEach(() => {
  fakes.listDataSources.mockReset().mockResolvedValue([file]);
  fakes.listKnowledgeBases.mockReset().mockResolvedValue([
    { id: "kb1", name: "Handbook", datasetId: "ds-1" },
    { id: "kb2", name: "Broken", datasetId: "ds-2" },
  ]);
  fakes.apiPost.mockReset().mockImplementation(async (_path: string, body: { datasetId: string }) => {
    if (body.datasetId === "ds-2") throw new Error("boom");
    return { data: [{ id: "d1", name: "sales q1.pdf" }, { id: "d2", name: "policy.pdf", indexing_status: "indexing" }] };
  });
  takePendingChatFiles();
});

describe("DataScreen", () => {
  it("lists sources with knowledge merged in, one base at a time, skipping a base that fails", async () => {
    open();
    const cards = await screen.findAllByTestId("source-card");
    expect(cards).toHaveLength(2);
    expect(fakes.apiPost.mock.calls.map((c) => c[1])).toEqual([
      { action: "listDocuments", datasetId: "ds-1", maxDocuments: 100 },
      { action: "listDocuments", datasetId: "ds-2", maxDocuments: 100 },
    ]);
    expect(within(cards[0]).getByTitle("Available to AI")).toHaveTextContent("AI");
    expect(cards[0]).toHaveTextContent(`File · CSV · ${(1234).toLocaleString()} records · synced ${new Date(file.lastSyncedAt!).toLocaleDateString()}`);
    expect(within(cards[1]).getByTestId("source-status")).toHaveTextContent("Indexing");
    expect(screen.getByRole("tab", { name: "Knowledge (1)" })).toBeInTheDocument();
    expect(screen.getByTestId("tile-datasets")).toHaveTextContent("1");
    expect(within(cards[0]).getByRole("link", { name: "Open source details in portal" })).toHaveAttribute(
      "href",
      expect.stringMatching(/\/data-sources\/file_1$/),
    );
  });

  it("hands dropped files and questions to the chat", async () => {
    open();
    await screen.findAllByTestId("source-card");
    const files = [new File(["a"], "a.csv"), new File(["b"], "c.pdf")];
    await act(async () => fireEvent.drop(screen.getByTestId("data-drop-zone"), { dataTransfer: { files } }));
    expect(decodeURIComponent(window.location.hash)).toBe(
      "#/?q=Summarise a.csv, c.pdf and highlight what stands out. Do not print the dataset.",
    );
    expect(takePendingChatFiles()).toEqual(files);
  });

  it("asks about one source by its name", async () => {
    open();
    const [card] = await screen.findAllByTestId("source-card");
    await act(async () => fireEvent.click(within(card).getByRole("button", { name: "Ask about it" })));
    expect(decodeURIComponent(window.location.hash)).toBe(
      '#/?q=Tell me about the data source "Sales_Q1". What can I ask about it, and can you summarize its schema and available records?',
    );
  });

  it("keeps the list after a failed refresh and shows why; an empty workspace is told to start a chat", async () => {
    open();
    await screen.findAllByTestId("source-card");
    fakes.listDataSources.mockRejectedValueOnce(new Error(""));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Refresh" })));
    expect(screen.getByRole("alert")).toHaveTextContent("Failed to load your data sources");
    expect(screen.getAllByTestId("source-card")).toHaveLength(2);

    fakes.listDataSources.mockResolvedValue([]);
    fakes.listKnowledgeBases.mockResolvedValue([]);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Refresh" })));
    expect(screen.getByText("No data sources yet. Start a chat and Velmora will guide you through adding one.")).toBeInTheDocument();
  });
});
