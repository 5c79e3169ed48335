import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { Route, Routes } from "react-router";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { currentPath, renderAt } from "../tests/fakes/router";
import { REPORT_REQUEST_PROMPT } from "./reportMarkdown";
import { createReportsApi, mergeReports, type ReportsDeps } from "./reportsApi";
import { ReportsScreen } from "./ReportsScreen";

const serviceDoc = (id: string, created: string, title = `Service ${id}`) => ({
  $id: id,
  title,
  period: "March 2025",
  report_json: { summary: `summary ${id}` },
  created_at: created,
});
const legacy = (id: string | number, created: string) => ({ id, title: `Legacy ${id}`, content: `legacy ${id}`, createdAt: created });

function deps(overrides: Partial<ReportsDeps> = {}): ReportsDeps {
  return {
    currentUserId: vi.fn(async () => "u1"),
    organisationOf: vi.fn(async () => "o1"),
    apiGet: vi.fn(async () => ({ documents: [serviceDoc("s1", "2025-03-02T00:00:00Z")] })) as ReportsDeps["apiGet"],
    apiDelete: vi.fn(async () => ({})),
    getSetting: vi.fn(async () => [legacy("l1", "2025-03-03T00:00:00Z")]) as ReportsDeps["getSetting"],
    setSetting: vi.fn(async () => {}),
    ...overrides,
  };
}

describe("reports list", () => {
  it("merges the legacy list newest first, the service copy winning a shared id", async () => {
    const d = deps({
      getSetting: vi.fn(async () => [legacy("s1", "2030-01-01T00:00:00Z"), legacy(5, "2025-01-01T00:00:00Z"), {}]) as ReportsDeps["getSetting"],
    });
    const list = await createReportsApi(d).loadReports();
    expect(d.apiGet).toHaveBeenCalledWith("/reports?userId=u1&organisationId=o1&limit=100");
    expect(d.getSetting).toHaveBeenCalledWith("agent_reports", { userId: "u1", organisationId: "o1" }, []);
    expect(list.map((r) => [r.id, r.legacy])).toEqual([
      ["s1", false],
      ["5", true],
      ["", true], // no time: last
    ]);
    expect(list[0].content).toBe("# Service s1\n\n_March 2025_\n\nsummary s1");
    expect(mergeReports([], { not: "a list" })).toEqual([]);
  });

  it("leaves the organisation out when there is none and needs a user", async () => {
    const d = deps({ organisationOf: vi.fn(async () => undefined) });
    await createReportsApi(d).loadReports();
    expect(d.apiGet).toHaveBeenCalledWith("/reports?userId=u1&limit=100");
    await expect(createReportsApi(deps({ currentUserId: vi.fn(async () => "") })).loadReports()).rejects.toThrow(
      "Sign in to view your reports.",
    );
  });

  it("deletes a legacy entry by its id as text, and never writes after a failed read", async () => {
    const stored = [legacy(5, "a"), legacy("6", "b"), legacy("5", "c")];
    const d = deps({ getSetting: vi.fn(async () => stored) as ReportsDeps["getSetting"] });
    const api = createReportsApi(d);
    await api.deleteReport({ id: "5", title: "", period: "", content: "", createdAt: "", legacy: true });
    expect(d.getSetting).toHaveBeenCalledWith("agent_reports", { userId: "u1", organisationId: "o1" }, [], true);
    expect(d.setSetting).toHaveBeenCalledWith("agent_reports", [stored[1]], { userId: "u1", organisationId: "o1" });

    const failing = deps({ getSetting: vi.fn(async () => Promise.reject(new Error("read failed"))) as ReportsDeps["getSetting"] });
    await expect(
      createReportsApi(failing).deleteReport({ id: "5", title: "", period: "", content: "", createdAt: "", legacy: true }),
    ).rejects.toThrow("read failed");
    expect(failing.setSetting).not.toHaveBeenCalled();

    await api.deleteReport({ id: "a/b", title: "", period: "", content: "", createdAt: "", legacy: false });
    expect(d.apiDelete).toHaveBeenCalledWith("/reports/a%2Fb");
  });
});

function setup(d: ReportsDeps, confirm = vi.fn(() => true), exportPdf = vi.fn(async () => "saved" as const), path = "/reports") {
  const download = vi.fn(async () => "saved" as const);
  const view = renderAt(
    path,
    <Routes>
      <Route path="/reports" element={<ReportsScreen api={createReportsApi(d)} confirm={confirm} download={download} exportPdf={exportPdf} />} />
      <Route path="*" element={null} />
    </Routes>,
  );
  return { download, confirm, exportPdf, ...view };
}

describe("ReportsScreen", () => {
  // The viewer is its own chunk; loaded once up front so opening it does not wait on the import.
  beforeAll(async () => {
    await import("./ReportViewer");
  });

  it("shows cards, opens one, downloads its Markdown and deletes after confirmation", async () => {
    const d = deps();
    const { download, confirm } = setup(d);
    await waitFor(() => expect(screen.getAllByTestId("report-card")).toHaveLength(2));
    const card = screen.getAllByTestId("report-card")[1];
    expect(within(card).getByText("Service s1")).toBeInTheDocument();
    expect(within(card).getByText(/ · March 2025$/)).toBeInTheDocument();

    fireEvent.click(within(card).getByRole("button", { name: "Download Markdown" }));
    expect(download).toHaveBeenCalledWith("service-s1.md", "# Service s1\n\n_March 2025_\n\nsummary s1");

    fireEvent.click(within(card).getByRole("button", { name: "View report" }));
    const dialog = await screen.findByRole("dialog", { name: "Service s1" });
    expect(within(dialog).getByText("summary s1")).toBeInTheDocument();

    fireEvent.click(within(card).getByRole("button", { name: "Delete report" }));
    expect(confirm).toHaveBeenCalledWith("Delete \u201cService s1\u201d? This cannot be undone.");
    await waitFor(() => expect(screen.getAllByTestId("report-card")).toHaveLength(1));
    expect(d.apiDelete).toHaveBeenCalledWith("/reports/s1");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("opens the report a search hit names, once: closed, it stays closed", async () => {
    setup(deps(), undefined, undefined, "/reports?report=s1");
    const dialog = await screen.findByRole("dialog", { name: "Service s1" });
    expect(within(dialog).getByText("summary s1")).toBeInTheDocument();
    await waitFor(() => expect(window.location.hash).toBe("#/reports"));
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("says so when the report a search hit names is gone", async () => {
    setup(deps(), undefined, undefined, "/reports?report=gone");
    expect(await screen.findByRole("alert")).toHaveTextContent("That report could not be found. It may have been deleted.");
    expect(screen.getAllByTestId("report-card")).toHaveLength(2);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("exports the open report as a PDF and shows a failed export", async () => {
    const exportPdf = vi.fn().mockResolvedValueOnce("saved").mockRejectedValueOnce(new Error("The page could not be printed"));
    setup(deps(), undefined, exportPdf);
    await waitFor(() => expect(screen.getAllByTestId("report-card")).toHaveLength(2));
    fireEvent.click(within(screen.getAllByTestId("report-card")[1]).getByRole("button", { name: "View report" }));
    const dialog = await screen.findByRole("dialog", { name: "Service s1" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Export as PDF" }));
    expect(exportPdf).toHaveBeenCalledWith(expect.objectContaining({ id: "s1", title: "Service s1" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Export as PDF" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("The page could not be printed");
  });

  it("keeps the list on a failed delete or a refused confirmation, and shows the empty box", async () => {
    const d = deps({ apiDelete: vi.fn(async () => Promise.reject(new Error(""))) });
    const confirm = vi.fn().mockReturnValueOnce(false).mockReturnValue(true);
    setup(d, confirm);
    await waitFor(() => expect(screen.getAllByTestId("report-card")).toHaveLength(2));
    const del = () => within(screen.getAllByTestId("report-card")[1]).getByRole("button", { name: "Delete report" });
    fireEvent.click(del());
    expect(d.apiDelete).not.toHaveBeenCalled();
    fireEvent.click(del());
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to delete the report");
    expect(screen.getAllByTestId("report-card")).toHaveLength(2);
  });

  it("shows the empty state, a load failure, and starts a report in the chat", async () => {
    const d = deps({
      apiGet: vi.fn(async () => ({})) as ReportsDeps["apiGet"],
      getSetting: vi.fn(async () => null) as ReportsDeps["getSetting"],
    });
    setup(d);
    expect(await screen.findByText("No saved reports yet")).toBeInTheDocument();
    (d.apiGet as ReturnType<typeof vi.fn>).mockRejectedValueOnce(new Error("Service down"));
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Service down");

    fireEvent.click(screen.getByRole("button", { name: "Create with Velmora" }));
    expect(currentPath()).toBe("/");
    expect(new URLSearchParams(window.location.hash.split("?")[1] ?? "").get("q")).toBe(REPORT_REQUEST_PROMPT);
  });
});
