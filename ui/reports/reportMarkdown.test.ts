import { describe, expect, it, vi } from "vitest";
import { exportReportPdf } from "./pdf";
import { normaliseReport, reportFileName, reportPreview, reportToMarkdown } from "./reportMarkdown";

const md = (value: unknown) => reportToMarkdown(value, "Fallback", "Q1");

describe("reportToMarkdown", () => {
  it.each([
    ["ready Markdown text", "# Mine\n\nkept *as is*  ", "# Mine\n\nkept *as is*  "],
    ["JSON text of a number", "42", "No report content was saved."],
    ["a list", [1, 2], "No report content was saved."],
    ["missing title and period", {}, "# Fallback\n\n_Q1_"],
    ["JSON text of an object", JSON.stringify({ title: "T", period: "P", summary: "S" }), "# T\n\n_P_\n\nS"],
    [
      "metrics: 0, missing, null",
      {
        title: "T",
        period: "P",
        components: [
          { type: "metric", title: "Zero", value: 0, description: "d" },
          { type: "metric", value: null },
          { type: "metric", title: "None" },
        ],
      },
      "# T\n\n_P_\n\n### Zero\n**0**\nd\n\n### Metric\n**—**\n\n\n### None\n**—**",
    ],
    [
      "text, alert and status",
      {
        title: "T",
        period: "P",
        components: [
          { type: "text", content: "c", description: "no" },
          { type: "alert", description: "d" },
          { type: "status", title: "S", message: "m" },
          { type: "chart", title: "skipped" },
          "not an object",
        ],
      },
      "# T\n\n_P_\n\n### Finding\nc\n\n### Alert\nd\n\n### S\nm",
    ],
    [
      "a table, and one without columns",
      {
        title: "T",
        period: "P",
        components: [
          { type: "table", columns: ["a", "b"], rows: [{ a: "x|y", b: null }, { a: 1 }] },
          { type: "table", title: "No columns", rows: [{ a: 1 }] },
        ],
      },
      "# T\n\n_P_\n\n### Details\n| a | b |\n| --- | --- |\n| x\\|y |  |\n| 1 |  |",
    ],
    [
      "insights and recommendations of every shape",
      {
        title: "T",
        period: "P",
        insights: ["plain", { title: "t" }, { description: "d" }, { other: 1 }],
        recommendations: ["r", { text: "x", title: "no" }, { title: "y" }],
      },
      '# T\n\n_P_\n\n## Key insights\n- plain\n- t\n- d\n- {"other":1}\n\n## Recommended next steps\n- r\n- x\n- y',
    ],
  ])("%s", (_name, value, expected) => {
    expect(md(value)).toBe(expected);
  });

  it("keeps the first 100 table rows and the first 20 recommendations", () => {
    const rows = Array.from({ length: 250 }, (_, i) => ({ n: i }));
    const recommendations = Array.from({ length: 30 }, (_, i) => `r${i}`);
    const out = md({ components: [{ type: "table", columns: ["n"], rows }], recommendations });
    expect(out).toContain("| 99 |");
    expect(out).not.toContain("| 100 |");
    expect(out).toContain("- r19");
    expect(out).not.toContain("- r20");
  });
});

describe("reportFileName", () => {
  it.each([
    ["Q3 Sales — Overview!", "q3-sales-overview.md"],
    ["", "report.md"],
    ["!!! ???", "report.md"],
    ["Über Café 2025", "ber-caf-2025.md"],
    ["../../etc/passwd", "etc-passwd.md"],
    ["Sales report: March 2025", "sales-report-march-2025.md"],
  ])("%j gives %s", (title, expected) => {
    expect(reportFileName(title)).toBe(expected);
  });
});

describe("normaliseReport", () => {
  it("reads either member name and falls back to the document itself", () => {
    const r = normaliseReport({ id: 7, title: "Doc", summary: "S", createdAt: "2025-01-01T00:00:00Z" });
    expect(r).toEqual({
      id: "7",
      title: "Doc",
      period: "",
      content: "# Doc\n\n__\n\nS",
      createdAt: "2025-01-01T00:00:00Z",
      legacy: false,
    });
    const camel = normaliseReport({ $id: "a", reportJson: { summary: "x" }, period: "P", $createdAt: "2025" });
    expect(camel.title).toBe("Velmora report");
    expect(camel.content).toBe("# Velmora report\n\n_P_\n\nx");
    expect(normaliseReport({}, () => "now").createdAt).toBe("now");
  });

  it("previews without Markdown marks, on one line, 220 characters at most", () => {
    expect(reportPreview("# Title\n\n| a | b |\n- **x** `y` > z")).toBe("Title a b x y z");
    expect(reportPreview("word ".repeat(100))).toHaveLength(220);
  });
});

describe("exportReportPdf", () => {
  const report = { id: "r1", title: "Q3 Sales — Overview!", period: "", content: "", createdAt: "", legacy: false };

  it("prints under the report's safe name and puts the page title back, also when printing fails", async () => {
    document.title = "Velmora";
    let titleWhilePrinting = "";
    const print = vi.fn(async () => ((titleWhilePrinting = document.title), "saved" as const));
    expect(await exportReportPdf(report, print)).toBe("saved");
    expect(print).toHaveBeenCalledWith("q3-sales-overview.pdf");
    expect(titleWhilePrinting).toBe("q3-sales-overview");
    expect(document.title).toBe("Velmora");

    await expect(exportReportPdf(report, vi.fn(async () => Promise.reject(new Error("no printer"))))).rejects.toThrow("no printer");
    expect(document.title).toBe("Velmora");
  });
});
