import { describe, expect, it } from "vitest";
import { fireEvent, render, screen, within } from "@testing-library/react";
import { MessageView } from "./MessageView";
import { Markdown } from "./Markdown";
import { RichResponseView } from "./RichResponseView";
import { isRawRowTable, isRowIndexChart } from "./richFilters";

const SAFE_URL = /^(https?:|mailto:|irc:|ircs:|xmpp:|\/|#|\.|[a-z0-9_-]+(\/|$))/i;

function assertInert(container: HTMLElement) {
  expect(container.querySelector("script, iframe, object, embed, style, svg, form")).toBeNull();
  for (const el of container.querySelectorAll("*")) {
    for (const attr of el.getAttributeNames()) expect(attr.startsWith("on"), `${el.tagName} ${attr}`).toBe(false);
    for (const name of ["href", "src"]) {
      const value = el.getAttribute(name);
      if (value) expect(value, `${el.tagName} ${name}`).toMatch(SAFE_URL);
    }
  }
}

describe("Markdown against script injection", () => {
  it.each([
    ["script tag", "<script>alert(1)</script>", "<script>alert(1)</script>"],
    ["event handler", 'hi <img src=x onerror="alert(1)"> there', "onerror"],
    ["inline block html", '<div onclick="steal()">click</div>', "onclick"],
    ["svg payload", "<svg onload=alert(1)></svg>", "<svg"],
    ["javascript link", "[go](javascript:alert(1))", "go"],
    ["mixed case scheme", "[go](JaVaScRiPt:alert(1))", "go"],
    ["vbscript link", "[go](vbscript:msgbox(1))", "go"],
    ["data link", "[go](data:text/html;base64,PHNjcmlwdD4=)", "go"],
    ["entity-encoded scheme", "[go](&#106;avascript:alert(1))", "go"],
    ["entity-encoded colon", "[go](javascript&#58;alert(1))", "go"],
    ["autolink", "<javascript:alert(1)>", "javascript:alert(1)"],
    ["reference definition", "[go][r]\n\n[r]: javascript:alert(1)", "go"],
    ["image", "![pic](javascript:alert(1))", ""],
    ["data image", "![pic](data:image/svg+xml,<svg onload=alert(1)>)", ""],
  ])("%s", (_name, source, visible) => {
    const { container } = render(<Markdown text={source} />);
    assertInert(container);
    if (visible) expect(container.textContent).toContain(visible);
  });

  it("keeps allowed and relative links, opening outside the window", () => {
    render(<Markdown text={"[a](https://x.test/p) [b](mailto:me@x.test) [c](/reports) www.example.com"} />);
    expect(screen.getByText("a").getAttribute("href")).toBe("https://x.test/p");
    expect(screen.getByText("a").getAttribute("target")).toBe("_blank");
    expect(screen.getByText("b").getAttribute("href")).toBe("mailto:me@x.test");
    expect(screen.getByText("c").getAttribute("href")).toBe("/reports");
    expect(screen.getByText("www.example.com").getAttribute("href")).toBe("http://www.example.com");
  });

  it("renders the GFM extensions", () => {
    const { container } = render(<Markdown text={"| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n\n~~old~~"} />);
    expect(container.querySelector("table td")?.textContent).toBe("1");
    expect(container.querySelector("input[type=checkbox]")).toBeChecked();
    expect(container.querySelector("del")?.textContent).toBe("old");
  });
});

describe("MessageView", () => {
  it.each([
    [{ totalTokens: 1234 }, 2300, "1,234 tokens · 2.3s"],
    [{ totalTokens: 1234 }, null, "1,234 tokens"],
    [null, 2300, "2.3s"],
    [{ totalTokens: 0 }, 0, null],
    [null, null, null],
  ])("footer for usage %j and %j ms", (usage, elapsedMs, expected) => {
    render(<MessageView portalUrl="https://portal.test" message={{ role: "assistant", content: "a", usage, elapsedMs }} />);
    const footer = screen.queryByTestId("message-footer");
    if (expected) expect(footer).toHaveTextContent(expected);
    else expect(footer).toBeNull();
  });

  it("shows a user message as plain text with its line breaks and no buttons", () => {
    render(<MessageView portalUrl="https://p.test" message={{ role: "user", content: "**not bold**\n  two" }} />);
    const msg = screen.getByTestId("message-user");
    expect(msg.querySelector("strong")).toBeNull();
    expect(within(msg).getByText(/\*\*not bold\*\*/)).toHaveClass("whitespace-pre-wrap");
    expect(within(msg).queryByTitle("Copy")).toBeNull();
    expect(within(msg).getByText("You")).toBeInTheDocument();
  });

  it("shows an agent answer with sources, copy and the portal link", async () => {
    const written: string[] = [];
    Object.defineProperty(navigator, "clipboard", { value: { writeText: async (t: string) => void written.push(t) }, configurable: true });
    render(
      <MessageView
        portalUrl="https://portal.test"
        message={{ role: "assistant", content: "**Sales** up", sources: [{ name: "sales.csv" }, { name: "CRM", url: "https://crm" }] }}
      />,
    );
    expect(screen.getByText("Sales").tagName).toBe("STRONG");
    expect(screen.getByText("sales.csv").closest("a")).toBeNull();
    expect(screen.getByText("CRM")).toBeInTheDocument();
    expect(screen.getByTitle("Open in portal")).toHaveAttribute("href", "https://portal.test/ai");
    fireEvent.click(screen.getByTitle("Copy"));
    expect(await screen.findByRole("status")).toHaveTextContent("Copied");
    expect(written).toEqual(["**Sales** up"]);
  });

  it("says when copying was refused, and marks a stopped answer", async () => {
    Object.defineProperty(navigator, "clipboard", { value: { writeText: async () => Promise.reject(new Error("denied")) }, configurable: true });
    Object.defineProperty(document, "execCommand", { value: () => false, configurable: true });
    render(<MessageView portalUrl="https://portal.test" message={{ role: "assistant", content: "Half of it", stopped: true }} />);
    fireEvent.click(screen.getByTitle("Copy"));
    expect(await screen.findByRole("status")).toHaveTextContent("Could not copy");
    expect(screen.getByTestId("message-stopped")).toHaveTextContent("Stopped before the answer was complete.");
  });
});

const table = (rows: number, columns = ["Region", "Sales"], title = "T") => ({
  type: "table", title, columns, rows: Array.from({ length: rows }, (_, i) => ({ Region: `R${i}`, Sales: i })),
});

describe("RichResponseView", () => {
  it("shows nothing, not even the title, when every component is filtered out", () => {
    const { container } = render(
      <RichResponseView response={{ title: "Heading", summary: "S", components: [{ type: "table", columns: ["raw_data"], rows: [{ raw_data: 1 }] }] }} />,
    );
    expect(container).toBeEmptyDOMElement();
  });

  it("limits metrics to 8 and notes to 4, and drops storage notes", () => {
    const metrics = Array.from({ length: 9 }, (_, i) => ({ type: "metric", title: `M${i}`, value: i }));
    const notes = [
      { type: "text", content: "All 120 rows stored for querying" },
      { type: "alert", message: "Truncated. Showing 300 of 1200 rows." },
      ...Array.from({ length: 5 }, (_, i) => ({ type: i % 2 ? "status" : "text", title: `N${i}`, content: `note ${i}` })),
      { type: "unknown", content: "never" },
    ];
    render(<RichResponseView response={{ components: [...metrics, ...notes] }} />);
    expect(screen.getByText("M7")).toBeInTheDocument();
    expect(screen.queryByText("M8")).toBeNull();
    expect(screen.getByText("note 3")).toBeInTheDocument();
    expect(screen.queryByText("note 4")).toBeNull();
    expect(screen.queryByText(/rows stored/)).toBeNull();
    expect(screen.queryByText("never")).toBeNull();
  });

  it("builds a note from its items", () => {
    render(<RichResponseView response={{ components: [{ type: "status", items: [{ label: "API", status: "ok" }, { name: "DB", value: 3 }] }] }} />);
    expect(screen.getByText("API: ok · DB: 3")).toBeInTheDocument();
  });

  it.each([
    [[{ label: "A", value: "12" }, { name: "B", count: 30 }], ["40%", "100%"]],
    [[{ x: "A", y: 0 }, { date: "2024-01", value: 0 }], ["2%", "2%"]],
    [[{ label: "A", value: null, count: 5 }, { value: "n/a" }], ["100%", "2%"]],
  ])("chart bars of %j", (data, widths) => {
    render(<RichResponseView response={{ components: [{ type: "chart", data }] }} />);
    expect(screen.getByText("Data overview")).toBeInTheDocument();
    expect(screen.getAllByTestId("rich-bar").map((b) => b.style.width)).toEqual(widths);
  });

  it("shows 12 chart points at most and labels missing ones by position", () => {
    const data = Array.from({ length: 14 }, (_, i) => ({ value: i }));
    render(<RichResponseView response={{ components: [{ type: "chart", title: "C", data }] }} />);
    expect(screen.getAllByTestId("rich-bar")).toHaveLength(12);
    expect(screen.getByText("Item 12")).toBeInTheDocument();
  });

  it("collapses tables to 5 rows with a toggle, each table on its own", () => {
    render(<RichResponseView response={{ components: [table(6, undefined, "First"), table(7, undefined, "Second"), table(51)] }} />);
    const toggles = [screen.getByText("1 more"), screen.getByText("2 more")];
    expect(screen.getAllByRole("row")).toHaveLength(2 + 10);
    fireEvent.click(toggles[0]);
    expect(screen.getByText("Show less")).toBeInTheDocument();
    expect(screen.getByText("2 more")).toBeInTheDocument();
    expect(screen.getAllByRole("row")).toHaveLength(2 + 11);
    expect(screen.queryByText("T")).toBeNull();
  });

  it.each([
    ["whole and decimal numbers", [16626, 20035.4, "1234.56"], ["16,626.00", "20,035.40", "1,234.56"]],
    ["grouped text numbers", ["16,626", "20,035.40"], ["16,626.00", "20,035.40"]],
    ["whole numbers", [90611, 7], ["90,611", "7"]],
    ["a column with text", [1200.5, "n/a"], ["1200.5", "n/a"]],
    ["float noise", [0.1 + 0.2, 1], ["0.3000", "1.0000"]],
  ])("writes a table column of %s one way", (_name, values, shown) => {
    const rows = values.map((v) => ({ a: v }));
    render(<RichResponseView response={{ components: [{ type: "table", columns: ["a"], rows }] }} />);
    expect(screen.getAllByRole("cell").map((c) => c.textContent)).toEqual(shown);
  });

  it("writes chart values grouped with one count of decimals", () => {
    const data = [{ label: "North", value: 90611.5 }, { label: "South", value: 59570.56 }, { label: "East", value: 36224 }];
    render(<RichResponseView response={{ components: [{ type: "chart", data }] }} />);
    const values = screen.getAllByRole("listitem").map((li) => li.lastElementChild?.textContent);
    expect(values).toEqual(["90,611.50", "59,570.56", "36,224.00"]);
  });

  it("shows a dash for a missing cell and 0 for zero", () => {
    render(<RichResponseView response={{ components: [{ type: "table", columns: ["a", "b", "c"], rows: [{ a: 0, b: null }] }] }} />);
    expect(screen.getAllByRole("cell").map((c) => c.textContent)).toEqual(["0", "—", "—"]);
  });
});

describe("raw-row filters", () => {
  it.each([
    [{ columns: ["Region", "Total Rows"], rows: [] }, true],
    [{ columns: ["a"], rows: Array.from({ length: 51 }, () => ({})) }, true],
    [{ columns: ["a"], rows: Array.from({ length: 50 }, () => ({ a: 1 })) }, false],
    [{ columns: ["a"], rows: [{ label: "sales - Row 1" }, { Name: "ROW 22" }] }, true],
    [{ columns: ["a"], rows: [{ label: "sales - Row 1" }, { label: "North" }] }, false],
    [{ columns: ["a"], rows: [] }, false],
  ])("table %#", (component, expected) => {
    expect(isRawRowTable(component)).toBe(expected);
  });

  it.each([
    [[{ label: "Row 1" }, { name: "Row 2" }, { x: "row 3" }], true],
    [[{ label: "Row 1" }, { label: "North" }], false],
    [[{ label: "Rows" }], false],
    [[], false],
  ])("chart %j", (data, expected) => {
    expect(isRowIndexChart({ data })).toBe(expected);
  });
});
