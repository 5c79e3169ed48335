import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { Route, Routes } from "react-router";
import { describe, expect, it, vi } from "vitest";
import { currentPath, renderAt } from "../tests/fakes/router";
import { CommandPalette, PALETTE_EVENT } from "./CommandPalette";
import type { SearchHit } from "./searchApi";
import type { SearchRunner } from "./useSearch";

const hit = (over: Partial<SearchHit>): SearchHit => ({ kind: "message", id: "c1", title: "Sales", snippet: [], ...over });

function setup(search: SearchRunner, onSignOut = vi.fn()) {
  renderAt(
    "/",
    <>
      <button type="button">Before</button>
      <Routes>
        <Route path="*" element={null} />
      </Routes>
      <CommandPalette search={search} onSignOut={onSignOut} />
    </>,
  );
  return { onSignOut };
}

const openPalette = () => act(() => void window.dispatchEvent(new CustomEvent(PALETTE_EVENT)));
const input = () => screen.getByRole("combobox");
const options = () => within(screen.getByRole("listbox")).queryAllByRole("option");
const selected = () => options().find((o) => o.getAttribute("aria-selected") === "true");

describe("CommandPalette", () => {
  it("opens on the window event as a dialog, and Escape closes it and gives the focus back", async () => {
    setup(vi.fn(async () => []));
    expect(screen.queryByRole("dialog")).toBeNull();
    screen.getByText("Before").focus();
    openPalette();
    const dialog = screen.getByRole("dialog", { name: "Command palette" });
    expect(dialog).toHaveAttribute("aria-modal", "true");
    expect(input()).toHaveFocus();
    expect(input()).toHaveAttribute("aria-controls", screen.getByRole("listbox").id);
    expect(options().map((o) => o.textContent)).toContain("ScreenHistory");
    expect(input()).toHaveAttribute("aria-activedescendant", options()[0].id);
    fireEvent.keyDown(input(), { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("Before")).toHaveFocus();
  });

  it("finds screens and records as you type, moves with the arrow keys and opens with Enter", async () => {
    const search = vi.fn<SearchRunner>(async () => [
      hit({ kind: "conversation", id: "c9", title: "Report ideas" }),
      hit({ id: "c1", title: "Sales", messageIndex: 3, snippet: [{ text: "<img src=x onerror=alert(1)>", mark: false }, { text: "report", mark: true }] }),
    ]);
    setup(search);
    openPalette();
    fireEvent.change(input(), { target: { value: "report" } });
    await waitFor(() => expect(options()).toHaveLength(3));
    expect(search).toHaveBeenCalledTimes(1);
    expect(search.mock.calls[0][0]).toBe("report");
    expect(options()[0]).toHaveTextContent("Reports");
    // The snippet is text: the data's markup makes no element.
    expect(options()[2].querySelector("img")).toBeNull();
    expect(within(options()[2]).getByText("report", { selector: "mark" })).toBeInTheDocument();
    expect(options()[2]).toHaveTextContent("<img src=x onerror=alert(1)>");

    expect(selected()).toBe(options()[0]);
    fireEvent.keyDown(input(), { key: "ArrowUp" });
    expect(selected()).toBe(options()[2]);
    expect(input()).toHaveAttribute("aria-activedescendant", options()[2].id);
    fireEvent.keyDown(input(), { key: "Enter" });
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(currentPath()).toBe("/c/c1"));
    expect(window.location.hash).toBe("#/c/c1?message=3");

    openPalette();
    expect(input()).toHaveValue("");
  });

  it("shows only the answer to the latest text", async () => {
    let releaseOld!: () => void;
    const search = vi.fn<SearchRunner>((q) =>
      q === "nor"
        ? new Promise((resolve) => (releaseOld = () => resolve([hit({ id: "old", title: "Stale answer" })])))
        : Promise.resolve([hit({ id: "new", title: "North answer" })]),
    );
    setup(search);
    openPalette();
    fireEvent.change(input(), { target: { value: "nor" } });
    await waitFor(() => expect(search).toHaveBeenCalledTimes(1));
    fireEvent.change(input(), { target: { value: "north" } });
    await waitFor(() => expect(screen.getByText("North answer")).toBeInTheDocument());
    await act(async () => releaseOld());
    expect(screen.queryByText("Stale answer")).toBeNull();
  });

  it("runs an action: sign out", async () => {
    const { onSignOut } = setup(vi.fn(async () => []));
    openPalette();
    fireEvent.change(input(), { target: { value: "sign" } });
    fireEvent.keyDown(input(), { key: "Enter" });
    expect(onSignOut).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
