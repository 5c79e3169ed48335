import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../services/api";
import { clampSteps, feedEnabled, maskKey, stepFieldValue } from "./agentSettings";
import { auditTime, auditTitle } from "./audit";
import { NETWORK_FAILURE_TEXT, testApiConnection } from "./diagnostics";
import { settingsDeps as deps } from "../tests/fakes/settingsScreen";
import { DESCRIPTION_LIMIT, EMPTY_SETTINGS, loadSettings, saveAgentSettings, type SettingsDeps } from "./settingsModel";
import { SettingsScreen } from "./SettingsScreen";

async function load(d: SettingsDeps) {
  let data = { ...EMPTY_SETTINGS };
  const notice = await loadSettings(d, (patch) => (data = { ...data, ...patch }));
  return { data, notice };
}

describe("the load pass", () => {
  it("runs its steps in order and reads every section's values", async () => {
    const d = deps({}, { workspace_context: { description: "Bikes" }, agent_settings: { maxIterations: 3 }, ai_feed_enabled: "false" });
    const { data, notice } = await load(d);
    expect(notice).toBeNull();
    expect(d.calls).toEqual([
      "account",
      "organisation",
      "/ai/usage?organisationId=o1",
      "organisations",
      "workspace_context",
      "notification_preferences",
      "/notifications",
      "agent_preferences",
      "agent_settings",
      "ai_feed_enabled",
      "keys",
      "/agent/audit?limit=25",
    ]);
    expect(data).toMatchObject({ displayName: "Jane", workspaceName: "Acme", description: "Bikes", feedEnabled: true });
    expect(data.agentSettings.maxIterations).toBe(3);
    expect(data.audit).toHaveLength(1);
  });

  it.each([
    ["the account", { getAccount: vi.fn(async () => Promise.reject(new Error("Session expired"))) }, "Session expired", {}],
    ["the usage", { apiGet: vi.fn(async () => Promise.reject(new Error("x"))) }, null, { displayName: "Jane", usage: undefined, audit: [] }],
    ["the organisation", { getOrganisation: vi.fn(async () => Promise.reject(new Error("x"))) }, null, { workspaceName: "" }],
    ["the notification status", { fetchNotificationStatus: vi.fn(async () => Promise.reject(new Error("x"))) }, null, { channels: undefined, workspaceName: "Acme" }],
    ["the knowledge keys", { getLlmUserSettings: vi.fn(async () => Promise.reject(new Error(""))) }, "Failed to load settings", { displayName: "Jane", workspaceName: "Acme" }],
  ])("a failure of %s leaves %j", async (_name, overrides, text, kept) => {
    const { data, notice } = await load(deps(overrides as Partial<SettingsDeps>));
    expect(notice?.text ?? null).toBe(text);
    expect(data).toMatchObject(kept);
  });

  it("without an organisation reads only the user's settings", async () => {
    const d = deps({ organisationOf: vi.fn(async () => undefined) });
    const { data } = await load(d);
    expect(d.calls).toEqual(["account", "notification_preferences", "/notifications", "agent_preferences", "keys"]);
    expect(data.usage).toBeUndefined();
  });
});

describe("field rules", () => {
  it.each([
    ["0", 1],
    ["1", 1],
    ["12", 12],
    ["13", 13],
    ["6", 6],
    ["", 1],
    ["abc", 1],
  ])("typing %j into the step field shows %d", (typed, shown) => expect(stepFieldValue(typed)).toBe(shown));

  it.each([
    [13, 12],
    [20, 12],
    [2.6, 3],
    [0, 6],
    [undefined, 6],
    ["6", 6],
    [-3, 1],
  ])("a step limit of %j is stored as %d", (value, stored) => expect(clampSteps(value)).toBe(stored));

  it.each([
    ["abcdefgh1234", "••••1234"],
    ["ab", "••••ab"],
    ["", "—"],
    [undefined, "—"],
  ])("key %j is shown as %s", (key, shown) => expect(maskKey(key)).toBe(shown));

  it("reads the daily feed switch and the action log", () => {
    expect([feedEnabled(false), feedEnabled("false"), feedEnabled(null), feedEnabled(true)]).toEqual([false, true, true, true]);
    expect(auditTitle({ action: "integration.config_save" })).toBe("integration config save · workspace");
    expect(auditTitle({})).toBe("agent action · workspace");
    expect(auditTime({})).toBe("");
  });
});

describe("actions", () => {
  it("saves the agent settings in order, keeps other preference members, stops at a failure", async () => {
    const d = deps();
    const order: string[] = [];
    d.setSetting = vi.fn(async (key: string) => void order.push(key));
    const prefs = { defaultMode: "chat" as const, extra: 1 };
    const n = await saveAgentSettings(d, { userId: "u1", organisationId: "o1", agentPreferences: prefs, agentSettings: { maxIterations: 20 }, feedEnabled: false });
    expect(n).toBe(12);
    expect(order).toEqual(["agent_preferences", "agent_settings", "ai_feed_enabled"]);
    expect(d.setSetting).toHaveBeenCalledWith("agent_preferences", prefs, { userId: "u1" });
    expect(d.setSetting).toHaveBeenCalledWith("agent_settings", { maxIterations: 12 }, { organisationId: "o1" });

    order.length = 0;
    d.setSetting = vi.fn(async (key: string) => {
      order.push(key);
      if (key === "agent_settings") throw new Error("refused");
    });
    await expect(saveAgentSettings(d, { userId: "u1", organisationId: "o1", agentPreferences: prefs, agentSettings: { maxIterations: 2 }, feedEnabled: true })).rejects.toThrow("refused");
    expect(order).toEqual(["agent_preferences", "agent_settings"]);
  });

  it.each([
    [async () => undefined, true, "API reachable and authenticated. Chat, integrations and reports can use it."],
    [async () => Promise.reject(new ApiError("offline", 0, "NETWORK")), false, NETWORK_FAILURE_TEXT],
    [async () => Promise.reject(new ApiError("Token expired", 401)), false, "401: Token expired"],
    [async () => Promise.reject(new Error("")), false, "Unknown error"],
  ])("the connection test reports %#", async (apiGet, ok, text) => {
    const result = await testApiConnection(apiGet);
    expect(result).toMatchObject({ ok, text });
  });
});

describe("SettingsScreen", () => {
  async function open(d = deps()) {
    render(<SettingsScreen deps={d} />);
    await screen.findByRole("region", { name: "Profile" });
    return d;
  }
  const notice = () => screen.getByText((_t, el) => !!el?.getAttribute("data-kind"));

  it("shows the plan, usage, masked key, action log and holds the description to its bound", async () => {
    await open();
    expect(screen.getByTestId("plan-line")).toHaveTextContent("Pro Plan");
    expect(screen.getByText("1,500 of 2,000 AI credits used this month (75%)")).toBeInTheDocument();
    expect(screen.getByTestId("usage-bar").className).toContain("bg-warn");
    expect(screen.getByRole("link", { name: /Manage plan/ })).toBeInTheDocument();
    expect(screen.getByTestId("masked-key")).toHaveTextContent("••••1234");
    expect(screen.queryByText("abcdefgh1234")).toBeNull();
    const description = screen.getByRole("textbox", { name: "What does your business do?" });
    fireEvent.change(description, { target: { value: "x".repeat(DESCRIPTION_LIMIT + 10) } });
    expect((description as HTMLTextAreaElement).value).toHaveLength(DESCRIPTION_LIMIT);
    const log = screen.getByRole("region", { name: "Agent action log" });
    expect(within(log).getByText("integration config save · crm")).toBeInTheDocument();
    expect(within(log).getByText("completed")).toBeInTheDocument();
  });

  it("reports the profile save in the notice", async () => {
    const d = await open();
    // A blank display name falls back to the part of the e-mail before "@".
    fireEvent.change(screen.getByRole("textbox", { name: "Display name" }), { target: { value: "  " } });
    fireEvent.click(screen.getByRole("button", { name: "Save profile" }));
    await waitFor(() => expect(notice()).toHaveTextContent("Profile updated."));
    expect(d.updateName).toHaveBeenCalledWith("jane.doe");
  });

  it("reports a refused workspace rename in the notice", async () => {
    const d = await open();
    (d.updateOrganisation as ReturnType<typeof vi.fn>).mockRejectedValueOnce(
      new Error("The current user does not have permission to update this organisation."),
    );
    fireEvent.click(screen.getByRole("button", { name: "Save workspace" }));
    await waitFor(() => expect(notice()).toHaveTextContent("You do not have permission to rename this workspace. Ask a workspace admin."));
    (d.updateOrganisation as ReturnType<typeof vi.fn>).mockRejectedValueOnce(new Error("Server busy"));
    fireEvent.click(screen.getByRole("button", { name: "Save workspace" }));
    await waitFor(() => expect(notice()).toHaveTextContent("Server busy"));
  });

  it("reports the business context save in the notice", async () => {
    const d = await open();
    fireEvent.click(screen.getByRole("button", { name: "Save business context" }));
    await waitFor(() => expect(notice()).toHaveTextContent("Business context saved. Velmora will use it to tailor analysis and suggestions."));
    expect(d.setSetting).toHaveBeenCalledWith("workspace_context", expect.objectContaining({ companyName: "Acme" }), { organisationId: "o1" });
  });

  it("reports the agent settings saves in the notice", async () => {
    const d = await open();
    fireEvent.change(screen.getByRole("spinbutton", { name: "Maximum investigation steps" }), { target: { value: "2" } });
    fireEvent.click(screen.getByRole("button", { name: "Save agent settings" }));
    await waitFor(() => expect(notice()).toHaveTextContent("Agent and AI Feed settings saved."));
    expect(d.setSetting).toHaveBeenCalledWith("agent_settings", { maxIterations: 2 }, { organisationId: "o1" });

    (d.setSetting as ReturnType<typeof vi.fn>).mockRejectedValueOnce(new Error(""));
    fireEvent.click(screen.getByRole("button", { name: "Save agent settings" }));
    await waitFor(() => expect(notice()).toHaveTextContent("Could not save agent settings"));
  });

  it("without an organisation shows the portal link, no usage and the free plan", async () => {
    render(<SettingsScreen deps={deps({ organisationOf: vi.fn(async () => undefined) })} />);
    expect(await screen.findByText("No workspace is linked to this account.", { exact: false })).toBeInTheDocument();
    expect(screen.getByTestId("plan-line")).toHaveTextContent("Free Plan");
    expect(screen.getByRole("link", { name: /Upgrade plan/ })).toBeInTheDocument();
    expect(screen.getByText("View your plan, AI usage and invoices in the portal.")).toBeInTheDocument();
    expect(screen.getByRole("spinbutton", { name: "Maximum investigation steps" })).toBeDisabled();
  });
});
