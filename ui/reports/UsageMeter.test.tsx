import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UsageMeter } from "./UsageMeter";
import type { UsageSummary } from "./usageLevel";

const services = vi.hoisted(() => ({
  apiGet: vi.fn(),
  organisationOf: vi.fn(),
}));
vi.mock("../services/api", () => ({ apiGet: services.apiGet }));
vi.mock("../services/identity", () => ({ organisationOf: services.organisationOf }));

function summary(overrides: Partial<UsageSummary> = {}): UsageSummary {
  return { tokensUsed: 1_234_567, tokenLimit: 2_000_000, percentage: 61.7, throttled: false, accountType: "free", ...overrides };
}

async function renderBoth(answer: UsageSummary) {
  services.apiGet.mockResolvedValue(answer);
  const result = render(
    <>
      <UsageMeter compact />
      <UsageMeter />
    </>,
  );
  await act(async () => {});
  return result;
}

beforeEach(() => {
  services.apiGet.mockReset();
  services.organisationOf.mockReset();
  services.organisationOf.mockResolvedValue("org-1");
});

afterEach(() => {
  vi.useRealTimers();
});

describe("UsageMeter", () => {
  it("asks for the organisation's usage and shows both forms", async () => {
    await renderBoth(summary());
    expect(services.apiGet).toHaveBeenCalledWith("/ai/usage?organisationId=org-1");
    expect(screen.getByTestId("usage-meter-compact")).toHaveTextContent("61.7%");
    const full = screen.getByTestId("usage-meter");
    expect(full).toHaveAccessibleName("AI usage 61.7 percent");
    expect(full).toHaveTextContent("1.2M / 2.0M tokens");
    expect(full.getAttribute("title")).toBe(
      `${(1234567).toLocaleString()} of ${(2000000).toLocaleString()} monthly AI tokens used · free plan`,
    );
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "61.7");
    expect(screen.getByRole("link", { name: /Upgrade/ })).toHaveAttribute("href", expect.stringMatching(/\/account$/));
  });

  it("shows the limit level when throttled, whatever the percentage", async () => {
    await renderBoth(summary({ percentage: 40, throttled: true }));
    expect(screen.getByTestId("usage-meter-compact")).toHaveTextContent(/^Upgrade$/);
    const full = screen.getByTestId("usage-meter");
    expect(full).toHaveTextContent("Limit reached");
    expect(full).toHaveTextContent("Upgrade now");
    expect(full).toHaveTextContent("Monthly limit reached");
  });

  it.each([
    ["free", 20, "Upgrade"],
    ["Free", 20, "Manage plan"],
    ["pro", 92, "Manage plan"],
  ])("reads the plan link for %s at %d%% as %s", async (accountType, percentage, text) => {
    await renderBoth(summary({ accountType, percentage }));
    const link = screen.getByTitle(`Open plans and billing (${accountType} plan)`);
    expect(link.textContent).toBe(text);
    expect(screen.queryByText("Almost at the monthly AI limit") !== null).toBe(percentage >= 90);
  });

  it("shows nothing without a limit", async () => {
    const { container } = await renderBoth(summary({ tokenLimit: 0 }));
    expect(container).toBeEmptyDOMElement();
  });

  it("never asks without an organisation", async () => {
    services.organisationOf.mockResolvedValue(undefined);
    const { container } = await renderBoth(summary());
    expect(services.apiGet).not.toHaveBeenCalled();
    expect(container).toBeEmptyDOMElement();
  });

  it("refreshes every 20 seconds and keeps the last answer when a refresh fails", async () => {
    vi.useFakeTimers();
    services.apiGet.mockResolvedValueOnce(summary({ percentage: 10 }));
    const { unmount } = render(<UsageMeter compact />);
    await act(async () => {});
    expect(screen.getByTestId("usage-meter-compact")).toHaveTextContent("10%");

    services.apiGet.mockRejectedValueOnce(new Error("down"));
    await act(async () => vi.advanceTimersByTime(20_000));
    expect(screen.getByTestId("usage-meter-compact")).toHaveTextContent("10%");

    services.apiGet.mockResolvedValueOnce(summary({ percentage: 75 }));
    await act(async () => vi.advanceTimersByTime(20_000));
    expect(screen.getByTestId("usage-meter-compact")).toHaveTextContent("75%");
    expect(screen.getByTestId("usage-meter-compact")).toHaveAttribute("data-level", "warn");
    expect(services.apiGet).toHaveBeenCalledTimes(3);

    unmount();
    await act(async () => vi.advanceTimersByTime(60_000));
    expect(services.apiGet).toHaveBeenCalledTimes(3);
  });
});
