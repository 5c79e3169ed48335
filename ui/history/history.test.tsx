import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { Route, Routes } from "react-router";
import { describe, expect, it, vi } from "vitest";
import type { ConversationRecord } from "../chat/records/types";
import { currentPath, renderAt } from "../tests/fakes/router";
import { HistoryScreen } from "./HistoryScreen";
import { formatConversationTime } from "./time";
import { DELETE_CONFIRMATION, type HistoryServices } from "./useHistory";

const NOW = Date.UTC(2025, 5, 15, 12, 0, 0);

describe("formatConversationTime", () => {
  it.each([
    [0, ""],
    [undefined, ""],
    [NaN, ""],
    [NOW / 1000 - 30, "Just now"],
    [NOW / 1000 + 3600, "Just now"],
    [NOW / 1000 - 90, "1m ago"],
    [NOW - 90_000, "1m ago"], // milliseconds are not multiplied again
    [NOW / 1000 - 3 * 3600 - 5, "3h ago"],
    [NOW / 1000 - 2 * 86400, "2d ago"],
    [NOW / 1000 - 8 * 86400, new Date(NOW - 8 * 86400_000).toLocaleDateString()],
  ])("%s gives %j", (time, expected) => {
    expect(formatConversationTime(time as number, NOW)).toBe(expected);
  });
});

const record = (id: string, name: string, updated_at: number, source?: string, created_at = 0): ConversationRecord => ({
  id,
  name,
  updated_at,
  created_at,
  source,
});

function setup(list: ConversationRecord[], overrides: Partial<HistoryServices> = {}) {
  const services: HistoryServices = {
    listConversations: vi.fn(async () => list),
    renameConversation: vi.fn(async () => {}),
    deleteConversation: vi.fn(async () => {}),
    confirm: vi.fn(() => true),
    ...overrides,
  };
  const view = renderAt(
    "/sessions",
    <Routes>
      <Route path="/sessions" element={<HistoryScreen services={services} />} />
      <Route path="*" element={null} />
    </Routes>,
  );
  return { services, ...view };
}

const names = () => screen.getAllByTestId("history-row").map((r) => within(r).queryByText(/./, { selector: "span.truncate" })?.textContent);
const row = (id: string) => screen.getAllByTestId("history-row").find((r) => r.dataset.id === id)!;

describe("HistoryScreen", () => {
  it("lists newest first, equal times in service order, with badges and times", async () => {
    const now = Date.now() / 1000;
    setup([
      record("a", "Old", now - 7200, "chat"),
      record("b", "", 0, "investigation", now - 120),
      record("c", "New", now - 90, "velmora-agent"),
      record("d", "Tie one", now - 7200, "unknown"),
      record("e", "Nothing", 0),
    ]);
    await waitFor(() => expect(screen.getAllByTestId("history-row")).toHaveLength(5));
    expect(names()).toEqual(["New", "Old", "Tie one", "Untitled conversation", "Nothing"]);
    expect(within(row("c")).getByTestId("source-badge")).toHaveTextContent("Agent");
    expect(within(row("c")).getByText("1m ago")).toBeInTheDocument();
    expect(within(row("a")).getByTestId("source-badge")).toHaveTextContent("Portal");
    expect(within(row("b")).getByTestId("source-badge")).toHaveTextContent("Investigation");
    expect(within(row("b")).getByText("2m ago")).toBeInTheDocument(); // created_at stands in for 0
    expect(within(row("d")).queryByTestId("source-badge")).toBeNull();
    expect(within(row("e")).queryByText(/ago|Just now/)).toBeNull();
  });

  it("shows the empty box, and a failed load keeps the list with the error", async () => {
    const list = vi.fn<HistoryServices["listConversations"]>().mockResolvedValueOnce([]);
    setup([], { listConversations: list });
    expect(await screen.findByText("No conversations yet. Start a chat and it will appear here.")).toBeInTheDocument();

    list.mockResolvedValueOnce([record("a", "Kept", 100)]).mockRejectedValueOnce(new Error("Failed to load conversations (500)"));
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await screen.findByText("Kept");
    // Coming back to the window reloads; this time the load fails and the list stays.
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to load conversations (500)");
    expect(screen.getByText("Kept")).toBeInTheDocument();
    expect(list).toHaveBeenCalledWith("chat,velmora-agent");
  });

  it("renames with the name trimmed; blanks and Escape send nothing; a failure keeps the field", async () => {
    const rename = vi.fn<HistoryServices["renameConversation"]>();
    setup([record("a", "First", 100)], { renameConversation: rename });
    await screen.findByText("First");
    const field = () => screen.getByRole("textbox", { name: "Conversation name" });

    fireEvent.click(screen.getByRole("button", { name: "Rename" }));
    fireEvent.change(field(), { target: { value: "   " } });
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(field()).toBeInTheDocument();
    fireEvent.keyDown(field(), { key: "Escape" });
    expect(screen.getByText("First")).toBeInTheDocument();
    expect(rename).not.toHaveBeenCalled();

    rename.mockRejectedValueOnce(new Error("Failed to rename conversation (500)"));
    fireEvent.click(screen.getByRole("button", { name: "Rename" }));
    fireEvent.change(field(), { target: { value: "  Better  " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to rename conversation (500)");
    expect(field()).toHaveValue("  Better  ");

    rename.mockResolvedValueOnce();
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(await screen.findByText("Better")).toBeInTheDocument();
    expect(rename).toHaveBeenLastCalledWith("a", "Better");
  });

  it("deletes only after confirmation; a failure keeps the row", async () => {
    const confirm = vi.fn<HistoryServices["confirm"]>().mockReturnValueOnce(false);
    const remove = vi.fn<HistoryServices["deleteConversation"]>().mockRejectedValueOnce(new Error(""));
    setup([record("a", "One", 100), record("b", "Two", 50)], { confirm, deleteConversation: remove });
    await screen.findByText("One");
    const del = () => within(row("a")).getByRole("button", { name: "Delete" });

    fireEvent.click(del());
    expect(confirm).toHaveBeenCalledWith(DELETE_CONFIRMATION);
    expect(remove).not.toHaveBeenCalled();

    confirm.mockReturnValue(true);
    fireEvent.click(del());
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not delete the conversation");
    expect(names()).toEqual(["One", "Two"]);

    remove.mockResolvedValueOnce();
    fireEvent.click(del());
    await waitFor(() => expect(names()).toEqual(["Two"]));
  });

  it("opens a conversation from its row, but not the row being renamed", async () => {
    setup([record("a b", "One", 100)]);
    await screen.findByText("One");
    fireEvent.click(screen.getByRole("button", { name: "Rename" }));
    fireEvent.click(screen.getByRole("textbox"));
    expect(currentPath()).toBe("/sessions");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByText("One"));
    expect(currentPath()).toBe("/c/a%20b");
  });
});

describe("HistoryScreen search", () => {
  it("searches the messages, not only the titles, and opens the conversation at the message found", async () => {
    const search = vi.fn(async () => [
      {
        kind: "message" as const,
        id: "c7",
        title: "Weekly numbers",
        conversationId: "c7",
        messageIndex: 1,
        role: "assistant" as const,
        snippet: [
          { text: "stock in the ", mark: false },
          { text: "warehouse", mark: true },
        ],
      },
    ]);
    const services: HistoryServices = {
      listConversations: vi.fn(async () => [record("c7", "Weekly numbers", Date.now() / 1000)]),
      renameConversation: vi.fn(async () => {}),
      deleteConversation: vi.fn(async () => {}),
      confirm: vi.fn(() => true),
    };
    renderAt(
      "/sessions",
      <Routes>
        <Route path="/sessions" element={<HistoryScreen services={services} search={search} />} />
        <Route path="*" element={null} />
      </Routes>,
    );
    await waitFor(() => expect(screen.getAllByTestId("history-row")).toHaveLength(1));
    fireEvent.change(screen.getByLabelText("Search conversations"), { target: { value: "wareh" } });
    const found = await screen.findByTestId("history-hit");
    expect(search).toHaveBeenCalledWith("wareh", ["conversation", "message"], 50);
    expect(screen.queryByTestId("history-row")).toBeNull();
    expect(found).toHaveTextContent("Answer: stock in the warehouse");
    expect(within(found).getByText("warehouse").tagName).toBe("MARK");
    fireEvent.click(within(found).getByRole("button"));
    await waitFor(() => expect(currentPath()).toBe("/c/c7"));
    expect(window.location.hash).toBe("#/c/c7?message=1");

    act(() => window.history.replaceState(null, "", "#/sessions"));
  });
});
