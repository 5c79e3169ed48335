import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Markdown } from "./Markdown";
import { RichResponseView } from "./RichResponseView";

type Saved = { fileName: string; text: string };

/** The desktop host's save dialog, answering "saved"; what it was given, decoded. */
function fakeHost(): Saved[] {
  const saved: Saved[] = [];
  (window as unknown as Record<string, unknown>).__VELMORA_INTERNALS__ = {
    invoke: async (op: string, args: { fileName: string; data: string }) => {
      if (op !== "download.save") throw new Error(`unexpected ${op}`);
      const bytes = Uint8Array.from(atob(args.data), (c) => c.charCodeAt(0));
      saved.push({ fileName: args.fileName, text: new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes) });
      return "saved";
    },
  };
  return saved;
}

function fakeClipboard(): string[] {
  const written: string[] = [];
  Object.defineProperty(navigator, "clipboard", { value: { writeText: async (t: string) => void written.push(t) }, configurable: true });
  return written;
}

afterEach(() => {
  delete (window as unknown as Record<string, unknown>).__VELMORA_INTERNALS__;
});

describe("a Markdown table of an answer", () => {
  const text = "| Region | Revenue | Note |\n|---|---:|---|\n| **North** | 1,204.50 | =1+1 |\n| South, East | -30 | a `b` |";

  it("copies the cells it shows, tab-separated", async () => {
    const written = fakeClipboard();
    render(<Markdown text={text} />);
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    expect(await screen.findByRole("status")).toHaveTextContent("Copied");
    expect(written).toEqual(["Region\tRevenue\tNote\nNorth\t1,204.50\t'=1+1\nSouth, East\t-30\ta b"]);
  });

  it("downloads as a CSV named from its columns, through the desktop window's save dialog", async () => {
    const saved = fakeHost();
    render(<Markdown text={text} />);
    fireEvent.click(screen.getByRole("button", { name: "Download CSV" }));
    expect(await screen.findByRole("status")).toHaveTextContent("Saved");
    expect(saved).toEqual([
      { fileName: "region-revenue-note.csv", text: "\ufeffRegion,Revenue,Note\r\nNorth,\"1,204.50\",'=1+1\r\n\"South, East\",-30,a b\r\n" },
    ]);
  });

  it("says when the clipboard refused", async () => {
    Object.defineProperty(navigator, "clipboard", { value: { writeText: async () => Promise.reject(new Error("no")) }, configurable: true });
    Object.defineProperty(document, "execCommand", { value: () => false, configurable: true });
    render(<Markdown text={text} />);
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    expect(await screen.findByRole("status")).toHaveTextContent("Could not copy");
  });
});

describe("a structured table of an answer", () => {
  const response = {
    components: [
      {
        type: "table",
        title: "Top regions",
        columns: ["Region", "Revenue"],
        rows: [
          { Region: "North", Revenue: 1204.5 },
          { Region: "South", Revenue: 980 },
          { Region: "East", Revenue: null },
          { Region: "West", Revenue: 12 },
          { Region: "Central", Revenue: 7 },
          { Region: "@Online", Revenue: -3.25 },
        ],
      },
    ],
  };

  it("takes every row, collapsed or not, with its figures written as shown", async () => {
    const written = fakeClipboard();
    const saved = fakeHost();
    render(<RichResponseView response={response} />);
    const table = screen.getByTestId("rich-table");
    expect(within(table).getAllByRole("row")).toHaveLength(6);
    expect(within(table).getByText("1,204.50")).toBeInTheDocument();
    fireEvent.click(within(table).getByRole("button", { name: "Copy" }));
    await within(table).findByText("Copied");
    expect(written).toEqual(["Region\tRevenue\nNorth\t1,204.50\nSouth\t980.00\nEast\t\nWest\t12.00\nCentral\t7.00\n'@Online\t-3.25"]);
    fireEvent.click(within(table).getByRole("button", { name: "Download CSV" }));
    await within(table).findByText("Saved");
    expect(saved[0].fileName).toBe("top-regions.csv");
    expect(saved[0].text).toBe('\ufeffRegion,Revenue\r\nNorth,"1,204.50"\r\nSouth,980.00\r\nEast,\r\nWest,12.00\r\nCentral,7.00\r\n\'@Online,-3.25\r\n');
  });
});
