import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { currentPath, renderAt } from "../tests/fakes/router";

const api = vi.hoisted(() => ({ apiGet: vi.fn(), apiPost: vi.fn() }));
vi.mock("../services/api", () => api);
vi.mock("../services/identity", () => ({
  currentUserId: async () => "user1",
  organisationOf: async () => "org1",
}));

import { AiFeedScreen } from "./AiFeedScreen";
import { countUnreadInsights } from "./insightMarks";

const recent = new Date(Date.now() - 5 * 60_000).toISOString();
const INSIGHTS = [
  {
    $id: "drop/1",
    title: "Revenue for Region North fell 41.9% in November 2025",
    severity: "high",
    status: "in_progress",
    last_detected_at: recent,
    occurrence_count: 3,
    description: "North came to 18,000.",
    evidence_json: JSON.stringify({ whyGenerated: "A move of a fifth or more." }),
    recommended_actions: "Check North\n\n  \nAsk the agent",
    source_label: "regional-sales",
  },
  { $id: "old", title: "Closed one", severity: "critical", status: "resolved", recommended_actions: "Hidden step", occurrence_count: 1 },
  { $id: "notitle", title: "" },
];

describe("AiFeedScreen", () => {
  beforeEach(() => {
    localStorage.clear();
    api.apiGet.mockReset();
    api.apiPost.mockReset();
  });

  it("shows cards, counts and filters, and marks the whole list read", async () => {
    api.apiGet.mockResolvedValue({ data: INSIGHTS });
    renderAt("/feed", <AiFeedScreen />);
    const card = (await screen.findAllByTestId("insight-card"))[0];
    expect(api.apiGet).toHaveBeenCalledWith("/ai/insights");
    expect(screen.getAllByTestId("feed-tile").map((t) => t.textContent)).toEqual([
      "Open1",
      "High severity1",
      "Resolved / dismissed1",
      "All insights2",
    ]);
    expect(screen.getByRole("tab", { name: "Open (1)" })).toHaveAttribute("aria-selected", "true");
    expect(within(card).getByTestId("insight-severity")).toHaveTextContent("High");
    expect(within(card).getByTestId("insight-status")).toHaveTextContent("In Progress");
    expect(card).toHaveTextContent("5m ago");
    expect(card).toHaveTextContent("Seen 3×");
    expect(card).toHaveTextContent("Why: A move of a fifth or more.");
    expect(within(card).getAllByRole("listitem").map((li) => li.textContent)).toEqual(["Check North", "Ask the agent"]);
    await waitFor(() => expect(countUnreadInsights("org1", INSIGHTS.slice(0, 2))).toBe(0));

    fireEvent.click(screen.getByRole("tab", { name: "Closed (1)" }));
    const closed = screen.getByTestId("insight-card");
    expect(closed).toHaveAttribute("data-severity", "low");
    expect(within(closed).getByTestId("insight-severity")).toHaveTextContent("Low");
    expect(closed).not.toHaveTextContent("Suggested next steps");
    expect(closed).not.toHaveTextContent("Seen");
  });

  it("opens at the insight a search hit names, under a tab that shows it, or says it is gone", async () => {
    api.apiGet.mockResolvedValue({ data: INSIGHTS });
    const view = renderAt("/feed?insight=old", <AiFeedScreen />);
    await waitFor(() => expect(screen.getByRole("tab", { name: "All (2)" })).toHaveAttribute("aria-selected", "true"));
    const linked = screen.getAllByTestId("insight-card").filter((card) => card.getAttribute("aria-current") === "true");
    expect(linked.map((card) => within(card).getByRole("heading").textContent)).toEqual(["Closed one"]);
    await waitFor(() => expect(window.location.hash).toBe("#/feed"));
    view.unmount();

    renderAt("/feed?insight=gone", <AiFeedScreen />);
    expect(await screen.findByRole("alert")).toHaveTextContent("That insight could not be found. It may have been removed.");
    expect(screen.getByRole("tab", { name: "Open (1)" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getAllByTestId("insight-card")).toHaveLength(1);
  });

  it("keeps the cards and hides the tiles when a refresh fails", async () => {
    api.apiGet.mockResolvedValueOnce({ data: INSIGHTS }).mockRejectedValueOnce(new Error("Service down"));
    renderAt("/feed", <AiFeedScreen />);
    await screen.findAllByTestId("insight-card");
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Service down");
    expect(screen.getAllByTestId("insight-card")).toHaveLength(1);
    expect(screen.queryAllByTestId("feed-tile")).toHaveLength(0);
  });

  it("shows the empty states of each filter", async () => {
    api.apiGet.mockResolvedValue({ data: [] });
    renderAt("/feed", <AiFeedScreen />);
    expect(await screen.findByText("No insights yet")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Open the portal AI Feed" })).toHaveAttribute("href", expect.stringMatching(/\/ai-feed$/));
    fireEvent.click(screen.getByRole("tab", { name: "Closed (0)" }));
    expect(screen.getByText("No closed insights yet")).toBeInTheDocument();
    expect(screen.queryByRole("link", { name: "Open the portal AI Feed" })).toBeNull();
  });

  it("investigates in the conversation the service prepared, and reports a failure", async () => {
    api.apiGet.mockResolvedValue({ data: INSIGHTS });
    api.apiPost.mockResolvedValueOnce({ conversationId: "conv 1", prompt: "Show the Revenue trend by month in North" });
    const { go } = renderAt("/feed", <AiFeedScreen />);
    fireEvent.click(await screen.findByRole("button", { name: "Investigate with agent" }));
    await waitFor(() => expect(currentPath()).toBe("/c/conv%201"));
    expect(api.apiPost).toHaveBeenCalledWith("/ai/insights/drop%2F1/investigate", {});
    expect(window.location.hash).toBe("#/c/conv%201?q=Show%20the%20Revenue%20trend%20by%20month%20in%20North&from=feed");

    api.apiPost.mockRejectedValueOnce(new Error(""));
    await go("/feed");
    fireEvent.click(await screen.findByRole("button", { name: "Investigate with agent" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not start the investigation");
  });

  it("generates, then loads again", async () => {
    api.apiGet.mockResolvedValueOnce({ data: [] }).mockResolvedValueOnce({ data: INSIGHTS });
    api.apiPost.mockResolvedValueOnce({ ok: true });
    renderAt("/feed", <AiFeedScreen />);
    await screen.findByText("No insights yet");
    fireEvent.click(screen.getByRole("button", { name: "Generate" }));
    expect(await screen.findByTestId("insight-card")).toBeInTheDocument();
    expect(api.apiPost).toHaveBeenCalledWith("/ai/insights/generate", {});
  });
});
