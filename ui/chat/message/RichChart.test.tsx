import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import ReportViewer from "../../reports/ReportViewer";
import { Markdown } from "./Markdown";
import { RichResponseView } from "./RichResponseView";

/** Stands in for uPlot, which needs a real canvas: keeps what it was asked to draw. */
const drawn = vi.hoisted(() => [] as { opts: any; data: any[]; over: HTMLDivElement }[]);
vi.mock("../../components/chart/uplot", () => ({
  loadUplot: async () =>
    class {
      over = document.createElement("div");
      ctx = { canvas: document.createElement("canvas") };
      width: number;
      cursor: { idx: number | null; left: number } = { idx: null, left: -10 };
      constructor(opts: any, data: any[], element: HTMLElement) {
        this.width = opts.width;
        element.append(this.over);
        drawn.push({ opts, data, over: this.over });
        Object.assign(drawn[drawn.length - 1], { plot: this });
      }
      valToPos = () => 40;
      setSize() {}
      destroy() {}
    },
}));

afterEach(() => {
  drawn.length = 0;
  delete (window as unknown as Record<string, unknown>).__VELMORA_INTERNALS__;
});

const monthly = {
  type: "chart",
  title: "Revenue per month",
  data: [
    { label: "2025-10", value: 1204.5 },
    { label: "2025-11", value: 980 },
    { label: "2025-12", value: 1310.25 },
  ],
};

function hover(idx: number): void {
  const { opts } = drawn[0];
  const plot = (drawn[0] as any).plot;
  plot.cursor = { idx, left: 40 };
  opts.hooks.setCursor[0](plot);
}

describe("a chart of an answer", () => {
  it("draws points over months as a line, its values on hover as the answer writes them", async () => {
    render(<RichResponseView response={{ components: [monthly] }} />);
    await waitFor(() => expect(drawn).toHaveLength(1));
    expect(screen.queryAllByTestId("rich-bar")).toHaveLength(0);
    expect(screen.getByRole("img", { name: "Revenue per month, 2025-10 to 2025-12" })).toBeInTheDocument();
    expect([...drawn[0].data[0]]).toEqual([Date.UTC(2025, 9, 1), Date.UTC(2025, 10, 1), Date.UTC(2025, 11, 1)]);
    expect(drawn[0].data[1]).toEqual([1204.5, 980, 1310.25]);
    const x = drawn[0].opts.axes[0];
    expect(x.values(null, x.splits({ width: 600 }))).toEqual(["2025-10", "2025-11", "2025-12"]);

    hover(1);
    const tip = within(drawn[0].over).getByTestId("line-chart-tip");
    expect(tip).toBeVisible();
    expect(tip).toHaveTextContent("2025-11");
    expect(tip).toHaveTextContent("Revenue per month: 980.00");
  });

  it("keeps the bar list for categories", () => {
    render(<RichResponseView response={{ components: [{ ...monthly, data: [{ label: "North", value: 3 }, { label: "South", value: 1 }, { label: "East", value: 2 }] }] }} />);
    expect(screen.getAllByTestId("rich-bar")).toHaveLength(3);
    expect(screen.queryByTestId("line-chart")).toBeNull();
  });

  it("downloads the line's figures as CSV and says when the clipboard takes no image", async () => {
    const saved: string[] = [];
    (window as unknown as Record<string, unknown>).__VELMORA_INTERNALS__ = {
      invoke: async (_op: string, args: { fileName: string; data: string }) => {
        saved.push(args.fileName, new TextDecoder().decode(Uint8Array.from(atob(args.data), (c) => c.charCodeAt(0))));
        return "saved";
      },
    };
    render(<RichResponseView response={{ components: [monthly] }} />);
    await waitFor(() => expect(drawn).toHaveLength(1));
    const chart = screen.getByTestId("rich-chart");
    fireEvent.click(within(chart).getByRole("button", { name: "Download CSV" }));
    await within(chart).findByText("Saved");
    expect(saved).toEqual(["revenue-per-month.csv", 'Period,Revenue per month\r\n2025-10,"1,204.50"\r\n2025-11,980.00\r\n2025-12,"1,310.25"\r\n']);
    // jsdom has no image clipboard, as some web views have none.
    fireEvent.click(within(chart).getByRole("button", { name: "Copy PNG" }));
    expect(await within(chart).findByText("Could not copy")).toHaveAttribute("role", "status");
  });
});

describe("a report's tables", () => {
  const content = "# Sales\n\n| Month | Revenue | Share |\n|---|---:|---:|\n| 2025-10 | 1,204.50 | 40% |\n| 2025-11 | 980 | 33% |\n| 2025-12 | 810 | 27% |\n\n| Region | Revenue |\n|---|---|\n| North | 5 |";
  const report = { id: "r1", title: "Sales", period: "", content, createdAt: "2026-01-02T00:00:00Z", legacy: false };

  it("draws figures over months as a line above their table, and leaves other tables alone", async () => {
    render(<ReportViewer report={report} onClose={() => {}} onDownload={() => {}} onExportPdf={() => {}} />);
    await waitFor(() => expect(drawn).toHaveLength(1));
    const [monthTable, regionTable] = screen.getAllByTestId("answer-table");
    expect(within(monthTable).getByRole("img", { name: "Revenue by Month, 2025-10 to 2025-12" })).toBeInTheDocument();
    expect(within(regionTable).queryByTestId("trend-chart")).toBeNull();
    expect(drawn[0].data.slice(1)).toEqual([[1204.5, 980, 810]]);
    // The table beside it offers the figures; the chart only its image.
    expect(within(monthTable).getAllByRole("button", { name: "Download CSV" })).toHaveLength(1);
    expect(within(monthTable).getByRole("button", { name: "Copy PNG" })).toBeInTheDocument();
  });

  it("are not charted in the chat, where a trend brings its own chart", () => {
    render(<Markdown text={content} />);
    expect(screen.queryByTestId("trend-chart")).toBeNull();
  });
});
