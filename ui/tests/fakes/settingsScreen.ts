import { vi } from "vitest";
import { normaliseNotificationPreferences } from "../../insights/preferences";
import type { SettingsDeps } from "../../settings/settingsModel";

/** The Settings screen's calls, answering for user u1 of organisation o1; `calls` records the load order. */
export function settingsDeps(overrides: Partial<SettingsDeps> = {}, stored: Record<string, unknown> = {}): SettingsDeps & { calls: string[] } {
  const calls: string[] = [];
  const d: SettingsDeps = {
    getAccount: vi.fn(async () => (calls.push("account"), { $id: "u1", email: "jane.doe@acme.example", name: "Jane" })),
    updateName: vi.fn(async (name: string) => ({ name })),
    organisationOf: vi.fn(async () => (calls.push("organisation"), "o1")),
    apiGet: vi.fn(async (path: string) => {
      calls.push(path);
      if (path.startsWith("/ai/usage")) return { tokensUsed: 1500, tokenLimit: 2000, percentage: 75, throttled: false, accountType: "pro" };
      if (path.startsWith("/agent/audit")) return { data: [{ action: "integration.config_save", resource: "crm" }] };
      return {};
    }) as SettingsDeps["apiGet"],
    getOrganisation: vi.fn(async () => (calls.push("organisations"), { name: "Acme" })),
    updateOrganisation: vi.fn(async () => ({})),
    getSetting: vi.fn(async (key: string, _scope: unknown, fallback: unknown) => {
      calls.push(key);
      return key in stored ? stored[key] : fallback;
    }) as SettingsDeps["getSetting"],
    setSetting: vi.fn(async () => {}),
    getLlmUserSettings: vi.fn(async () => (calls.push("keys"), { userId: "u1", apiKey: "abcdefgh1234", datasetId: "ds1" })),
    loadNotificationPreferences: vi.fn(async () => (calls.push("notification_preferences"), normaliseNotificationPreferences(stored.notification_preferences))),
    fetchNotificationStatus: vi.fn(async () => (calls.push("/notifications"), { channels: { email: true, telegram: true, telegramBot: "@AcmeBot" } })),
    saveNotificationPreferences: vi.fn(async () => {}),
    sendTestNotification: vi.fn(async () => ({ ok: true })),
    findTelegramChats: vi.fn(async () => ({ ok: true, chats: [] })),
    relinkTelegramBot: vi.fn(async () => ({ ok: true, chats: [] })),
    sendNotificationDigest: vi.fn(async () => ({ sent: 0, errors: [] })),
    ensureNotificationPermission: vi.fn(async () => true),
    ...overrides,
  };
  return Object.assign(d, { calls });
}

