import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { DEFAULT_NOTIFICATION_PREFERENCES, type NotificationPreferences } from "../insights/preferences";
import { settingsDeps } from "../tests/fakes/settingsScreen";
import {
  applyFoundChats,
  botLink,
  notificationLocks,
  runDigest,
  runFindChats,
  runRelink,
  runSave,
  runTest,
  type PanelFlags,
} from "./notificationModel";
import { NotificationSettingsPanel } from "./NotificationsSection";
import type { SettingsDeps } from "./settingsModel";
import { SettingsScreen } from "./SettingsScreen";
import { useSettings } from "./useSettings";

const prefs = (patch: Partial<NotificationPreferences> = {}): NotificationPreferences => ({ ...DEFAULT_NOTIFICATION_PREFERENCES, ...patch });
const both = prefs({ email: { enabled: true, address: "a@b.example" }, telegram: { enabled: true, chatId: "42" } });
const ready = { email: true, telegram: true, telegramBot: "" };
const idle: PanelFlags = { saving: false, testing: null, finding: false, relinking: false, sendingDigest: false, hasUser: true };
const locked = (l: Record<string, boolean>) =>
  Object.keys(l)
    .filter((k) => l[k])
    .sort();

describe("lock rules", () => {
  it.each([
    ["nothing while idle with both channels on and ready", both, ready, idle, []],
    ["proactive off", { ...both, proactive: false }, ready, idle, ["digest", "emailEnabled", "native", "severity", "telegramEnabled"]],
    ["saving", both, ready, { ...idle, saving: true }, ["emailEnabled", "native", "proactive", "save", "severity", "telegramEnabled"]],
    ["a test running", both, ready, { ...idle, testing: "email" as const }, ["testEmail", "testTelegram"]],
    ["no channels loaded", both, undefined, idle, ["findChat", "testEmail", "testTelegram"]],
    ["channels not ready", both, { email: false, telegram: false, telegramBot: "" }, idle, ["findChat", "testEmail", "testTelegram"]],
    ["both channels switched off", prefs(), ready, idle, ["chatId", "emailAddress", "testEmail", "testTelegram"]],
    ["an empty chat id", { ...both, telegram: { enabled: true, chatId: " " } }, ready, idle, ["testTelegram"]],
    ["no user", both, ready, { ...idle, hasUser: false }, ["digest", "save"]],
    ["finding, relinking and sending", both, ready, { ...idle, finding: true, relinking: true, sendingDigest: true }, ["digest", "findChat", "relink"]],
  ])("%s", (_name, p, channels, flags, expected) => {
    expect(locked(notificationLocks(p, channels, flags))).toEqual(expected);
  });

  it("builds the bot page without the leading @", () => {
    expect(botLink("@VelmoraBot")).toBe("https://t.me/VelmoraBot");
    expect(botLink("Velmora Bot")).toBe("https://t.me/Velmora%20Bot");
  });
});

const fail = (message: string) => vi.fn(async () => Promise.reject(new Error(message)));

describe("the notice of each action", () => {
  it.each([
    ["email", { ok: true }, "ok", "Test email notification sent."],
    ["telegram", { ok: true }, "ok", "Test telegram notification sent."],
    ["email", { ok: false, error: "That is not an e-mail address: x" }, "error", "That is not an e-mail address: x"],
    ["telegram", { ok: false }, "error", "Could not send the test telegram notification."],
    ["email", new Error("Server busy"), "error", "Server busy"],
    ["email", new Error(""), "error", "Could not send the test email notification."],
  ] as const)("a %s test answering %j", async (channel, answer, kind, text) => {
    const d = settingsDeps({
      sendTestNotification: answer instanceof Error ? vi.fn(async () => Promise.reject(answer)) : vi.fn(async () => answer),
    });
    expect(await runTest(d, channel, both, "u1", "o1")).toEqual({ kind, text });
    expect(d.saveNotificationPreferences).toHaveBeenCalledWith(both, "u1", "o1");
    expect(d.ensureNotificationPermission).not.toHaveBeenCalled();
  });

  it("a test whose record cannot be stored is not sent", async () => {
    const d = settingsDeps({ saveNotificationPreferences: fail("A user or organisation id is required") });
    expect(await runTest(d, "email", both, "u1")).toEqual({ kind: "error", text: "A user or organisation id is required" });
    expect(d.sendTestNotification).not.toHaveBeenCalled();
  });

  const conflictText = "This bot is currently connected to another integration. Use it for Velmora notifications to continue.";
  it.each([
    [{ ok: false, error: "Conflict: can't use getUpdates while WebHook is active" }, conflictText, true],
    [{ ok: false, error: "a WEBHOOK is set" }, conflictText, true],
    [{ ok: false, error: "Unauthorized" }, "Unauthorized", false],
    [{ ok: false }, "Could not read Telegram chats.", false],
    [new Error("offline"), "offline", false],
  ])("a chat search answering %j", async (answer, text, conflict) => {
    const d = settingsDeps({ findTelegramChats: answer instanceof Error ? vi.fn(async () => Promise.reject(answer)) : vi.fn(async () => ({ chats: [], ...answer })) });
    expect(await runFindChats(d)).toEqual({ notice: { kind: "error", text }, conflict });
  });

  it.each([
    [{ ok: false, error: "Forbidden" }, "Forbidden"],
    [{ ok: false }, "Could not switch the Telegram bot to Velmora."],
    [new Error(""), "Could not switch the Telegram bot to Velmora."],
  ])("a failed relink answering %j keeps the conflict", async (answer, text) => {
    const d = settingsDeps({ relinkTelegramBot: answer instanceof Error ? vi.fn(async () => Promise.reject(answer)) : vi.fn(async () => ({ chats: [], ...answer })) });
    expect(await runRelink(d)).toEqual({ notice: { kind: "error", text } });
  });

  it("a successful search or relink hands on its chats and clears the conflict", async () => {
    const chats = [{ id: 7, title: "Jane" }];
    const d = settingsDeps({ findTelegramChats: vi.fn(async () => ({ ok: true, chats })), relinkTelegramBot: vi.fn(async () => ({ ok: true, chats })) });
    expect(await runFindChats(d)).toEqual({ conflict: false, chats });
    expect(await runRelink(d)).toEqual({ conflict: false, chats });
  });

  it.each([
    [[{ id: 123456789, title: "Jane Doe" }], "ok", "Linked Jane Doe. Click Save notification settings to keep it.", { enabled: true, chatId: "123456789" }],
    [[{ id: 1, title: "A" }, { id: 2, title: "B" }], "ok", "Found several chats. Choose the one you want in the list below.", { enabled: false, chatId: "" }],
    [[], "error", "No chat found. Open the bot in Telegram, press Start, then try again.", { enabled: false, chatId: "" }],
  ])("applying %j found chats", (chats, kind, text, telegram) => {
    const found = applyFoundChats(prefs({ email: { enabled: true, address: "kept@x.example" } }), chats);
    expect(found.notice).toEqual({ kind, text });
    expect(found.preferences.telegram).toEqual(telegram);
    expect(found.preferences.email.address).toBe("kept@x.example");
  });

  it.each([
    [{ sent: 2, errors: [] }, "ok", "Digest sent to 2 channel(s)."],
    [{ sent: 0, errors: [] }, "ok", "No unsent insights from today. New insights will be delivered automatically."],
    [{ sent: 1, errors: ["SMTP refused", "bot blocked"] }, "error", "SMTP refused; bot blocked"],
    [new Error(""), "error", "Could not send the digest."],
  ])("a digest answering %j", async (answer, kind, text) => {
    const d = settingsDeps({ sendNotificationDigest: answer instanceof Error ? vi.fn(async () => Promise.reject(answer)) : vi.fn(async () => answer) });
    expect(await runDigest(d, both, "u1", "o1")).toEqual({ kind, text });
    expect(d.saveNotificationPreferences).toHaveBeenCalledWith(both, "u1", "o1");
  });

  it.each([
    [prefs(), true, { kind: "ok", text: "Notification preferences saved." }],
    [prefs({ native: false }), false, { kind: "ok", text: "Notification preferences saved." }],
    [prefs({ proactive: false }), false, { kind: "ok", text: "Notification preferences saved." }],
  ])("saving %j asks for desktop permission: %s", async (record, asks, notice) => {
    const d = settingsDeps();
    expect(await runSave(d, record, "u1", "o1")).toEqual(notice);
    expect(d.ensureNotificationPermission).toHaveBeenCalledTimes(asks ? 1 : 0);
  });

  it("a refused save reports its message or the fallback", async () => {
    expect(await runSave(settingsDeps({ saveNotificationPreferences: fail("Quota exceeded") }), prefs(), "u1")).toEqual({ kind: "error", text: "Quota exceeded" });
    expect(await runSave(settingsDeps({ saveNotificationPreferences: fail("") }), prefs(), "u1")).toEqual({ kind: "error", text: "Could not save preferences" });
  });
});

// The section alone on the screen's state and notice: the other sections only slow the queries.
function Panel({ d }: { d: SettingsDeps }) {
  const s = useSettings(d);
  if (s.loading) return null;
  return (
    <>
      {s.notice && <p data-kind={s.notice.kind}>{s.notice.text}</p>}
      <NotificationSettingsPanel s={s} deps={d} />
    </>
  );
}

describe("the Notifications section", () => {
  async function open(d: SettingsDeps & { calls: string[] }) {
    render(<Panel d={d} />);
    return within(await screen.findByRole("region", { name: "Notifications" }));
  }
  const notice = () => screen.getByText((_t, el) => !!el?.getAttribute("data-kind"));
  const saved = (d: SettingsDeps) => (d.saveNotificationPreferences as ReturnType<typeof vi.fn>).mock.calls.map((c) => c[0] as NotificationPreferences);

  it("comes after Workspace and before Agent & AI Feed", async () => {
    render(<SettingsScreen deps={settingsDeps()} />);
    await screen.findByRole("region", { name: "Notifications" });
    const names = screen.getAllByRole("region").map((r) => r.getAttribute("aria-label"));
    expect(names.slice(2, 5)).toEqual(["Workspace", "Notifications", "Agent & AI Feed"]);
  });

  it("switching proactive off stores the record at once and locks the dependent controls", async () => {
    const d = settingsDeps({}, { notification_preferences: both });
    const panel = await open(d);
    expect(panel.getByText("Telegram: @AcmeBot")).toBeInTheDocument();
    fireEvent.click(panel.getByRole("checkbox", { name: /Proactive insights and alerts/ }));
    await waitFor(() => expect(notice()).toHaveTextContent("Notification preferences saved."));
    expect(saved(d)).toEqual([{ ...both, proactive: false }]);
    expect(d.ensureNotificationPermission).not.toHaveBeenCalled();
    const disabled = panel.getAllByRole("checkbox").filter((c) => (c as HTMLInputElement).disabled);
    expect(disabled).toHaveLength(3); // desktop and both "Enabled" boxes
    expect(panel.getByRole("combobox", { name: "Minimum severity" })).toBeDisabled();
    expect(panel.getByRole("button", { name: "Send digest now" })).toBeDisabled();
    // The channel choices stay in the record and can still be tested.
    expect(panel.getByRole("textbox", { name: "Email address" })).toHaveValue("a@b.example");
  });

  it("switching desktop notifications on stores the record, then asks for permission", async () => {
    const order: string[] = [];
    const d = settingsDeps(
      {
        saveNotificationPreferences: vi.fn(async () => void order.push("save")),
        ensureNotificationPermission: vi.fn(async () => (order.push("permission"), false)),
      },
      { notification_preferences: { native: false } },
    );
    const panel = await open(d);
    fireEvent.click(panel.getByRole("checkbox", { name: /Desktop notifications/ }));
    await waitFor(() => expect(notice()).toHaveTextContent("Notification preferences saved."));
    expect(order).toEqual(["save", "permission"]);
  });

  it("stores a typed address before the test e-mail is sent", async () => {
    const order: string[] = [];
    const d = settingsDeps({
      saveNotificationPreferences: vi.fn(async (p: NotificationPreferences) => void order.push(`save ${p.email.address}`)),
      sendTestNotification: vi.fn(async (_c: string, p: NotificationPreferences) => (order.push(`test ${p.email.address}`), { ok: true })),
    }, { notification_preferences: { email: { enabled: true } } });
    const panel = await open(d);
    const address = panel.getByRole("textbox", { name: "Email address" });
    expect(address).toHaveAttribute("placeholder", "jane.doe@acme.example");
    fireEvent.change(address, { target: { value: "ops@acme.example" } });
    expect(d.saveNotificationPreferences).not.toHaveBeenCalled();
    fireEvent.click(panel.getByRole("button", { name: "Send test email" }));
    await waitFor(() => expect(notice()).toHaveTextContent("Test email notification sent."));
    expect(order).toEqual(["save ops@acme.example", "test ops@acme.example"]);
  });

  it("one chat found fills in its id and enables Telegram without storing anything", async () => {
    const d = settingsDeps({ findTelegramChats: vi.fn(async () => ({ ok: true, chats: [{ id: 555, title: "Jane" }] })) });
    const panel = await open(d);
    fireEvent.click(panel.getByRole("button", { name: "Find my chat" }));
    await waitFor(() => expect(notice()).toHaveTextContent("Linked Jane. Click Save notification settings to keep it."));
    expect(panel.getByRole("textbox", { name: "Telegram chat ID" })).toHaveValue("555");
    expect(within(panel.getByRole("group", { name: "Telegram" })).getByRole("checkbox", { name: "Enabled" })).toBeChecked();
    expect(d.saveNotificationPreferences).not.toHaveBeenCalled();
    fireEvent.click(panel.getByRole("button", { name: "Save notification settings" }));
    await waitFor(() => expect(saved(d)).toHaveLength(1));
    expect(saved(d)[0].telegram).toEqual({ enabled: true, chatId: "555" });
  });

  it("a webhook conflict shows the box; using the bot hides it and applies the chats it found", async () => {
    const d = settingsDeps({
      findTelegramChats: vi.fn(async () => ({ ok: false, error: "Conflict: terminated by setWebhook", chats: [] })),
      relinkTelegramBot: vi.fn(async () => ({ ok: true, chats: [{ id: 9, title: "Jane" }] })),
    });
    const panel = await open(d);
    fireEvent.click(panel.getByRole("button", { name: "Find my chat" }));
    fireEvent.click(await panel.findByRole("button", { name: "Use this bot for Velmora notifications" }));
    await waitFor(() => expect(notice()).toHaveTextContent("Linked Jane. Click Save notification settings to keep it."));
    expect(panel.queryByRole("button", { name: "Use this bot for Velmora notifications" })).toBeNull();
    expect(panel.getByRole("textbox", { name: "Telegram chat ID" })).toHaveValue("9");
  });

  it("several chats found are offered in a list that sets the chat id", async () => {
    const d = settingsDeps({ findTelegramChats: vi.fn(async () => ({ ok: true, chats: [{ id: 1, title: "Jane", username: "jane" }, { id: 2, title: "Ops" }] })) });
    const panel = await open(d);
    fireEvent.click(panel.getByRole("button", { name: "Find my chat" }));
    const list = await panel.findByRole("combobox", { name: "Telegram chat" });
    expect(within(list).getAllByRole("option").map((o) => o.textContent)).toEqual(["Choose a Telegram chat…", "Jane (@jane)", "Ops"]);
    fireEvent.change(list, { target: { value: "2" } });
    expect(panel.getByRole("textbox", { name: "Telegram chat ID" })).toHaveValue("2");
    expect(panel.getByRole("button", { name: "Send test message" })).toBeEnabled();
    fireEvent.change(list, { target: { value: "" } });
    expect(panel.getByRole("button", { name: "Send test message" })).toBeDisabled();
    expect(d.saveNotificationPreferences).not.toHaveBeenCalled();
  });

  it("without channels keeps the tests and the chat search locked and shows both notes", async () => {
    const d = settingsDeps({ fetchNotificationStatus: fail("offline") }, { notification_preferences: both });
    const panel = await open(d);
    for (const name of ["Send test email", "Send test message", "Find my chat"]) expect(panel.getByRole("button", { name })).toBeDisabled();
    expect(panel.getByText("SMTP is not configured on the API server.")).toBeInTheDocument();
    expect(panel.getByText("The bot token is not configured on the API server.")).toBeInTheDocument();
    expect(panel.queryByTestId("channel-readiness")).toBeNull();
    expect(panel.getByRole("link", { name: /@/ })).toHaveAttribute("href", expect.stringMatching(/^https:\/\/t\.me\/[^@]/));
  });
});
