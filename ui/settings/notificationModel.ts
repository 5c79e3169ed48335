import type {
  ChannelResult,
  DigestResult,
  NotificationChannels,
  NotificationPreferences,
  TelegramChat,
  TelegramChatsResult,
} from "../insights/preferences";
import type { SettingsNotice } from "./settingsModel";

export type Channel = "email" | "telegram";

/** The notification calls the Settings screen makes; injected so tests drive them. */
export interface NotificationDeps {
  loadNotificationPreferences(userId: string, organisationId?: string): Promise<NotificationPreferences>;
  fetchNotificationStatus(): Promise<{ channels: NotificationChannels }>;
  saveNotificationPreferences(preferences: NotificationPreferences, userId: string, organisationId?: string): Promise<void>;
  sendTestNotification(channel: Channel, preferences: NotificationPreferences): Promise<ChannelResult>;
  findTelegramChats(): Promise<TelegramChatsResult>;
  relinkTelegramBot(): Promise<TelegramChatsResult>;
  sendNotificationDigest(): Promise<DigestResult>;
  ensureNotificationPermission(): Promise<boolean>;
}

export interface PanelFlags {
  saving: boolean;
  testing: Channel | null;
  finding: boolean;
  relinking: boolean;
  sendingDigest: boolean;
  hasUser: boolean;
}

/** Which controls are locked: true means disabled. No channels loaded counts as nothing ready. */
export function notificationLocks(p: NotificationPreferences, channels: NotificationChannels | undefined, f: PanelFlags) {
  const off = !p.proactive;
  const emailReady = channels?.email === true;
  const telegramReady = channels?.telegram === true;
  return {
    proactive: f.saving,
    native: f.saving || off,
    severity: f.saving || off,
    emailEnabled: f.saving || off,
    emailAddress: !p.email.enabled,
    testEmail: !p.email.enabled || f.testing !== null || !emailReady,
    telegramEnabled: f.saving || off,
    chatId: !p.telegram.enabled,
    findChat: f.finding || !telegramReady,
    relink: f.relinking,
    testTelegram: !p.telegram.enabled || String(p.telegram.chatId).trim() === "" || f.testing !== null || !telegramReady,
    save: f.saving || !f.hasUser,
    digest: f.sendingDigest || !f.hasUser || off,
  };
}

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);
const ok = (text: string): SettingsNotice => ({ kind: "ok", text });
const error = (text: string): SettingsNotice => ({ kind: "error", text });

/** The bot's public page; the shown name usually carries a leading @, the address never does. */
export function botLink(name: string): string {
  return `https://t.me/${encodeURIComponent(name.replace(/^@+/, ""))}`;
}

/** Stores the record as it stands (no permission request), then sends the test. */
export async function runTest(
  deps: NotificationDeps,
  channel: Channel,
  preferences: NotificationPreferences,
  userId: string,
  organisationId?: string,
): Promise<SettingsNotice> {
  const fallback = `Could not send the test ${channel} notification.`;
  try {
    await deps.saveNotificationPreferences(preferences, userId, organisationId);
    const result = await deps.sendTestNotification(channel, preferences);
    return result.ok ? ok(`Test ${channel} notification sent.`) : error(result.error || fallback);
  } catch (e) {
    return error(messageOf(e, fallback));
  }
}

export interface FoundChats {
  preferences: NotificationPreferences;
  chats: TelegramChat[];
  notice: SettingsNotice;
}

/** What a successful search or relink leaves: one chat is filled in (not stored), several are offered. */
export function applyFoundChats(preferences: NotificationPreferences, chats: TelegramChat[]): FoundChats {
  if (chats.length === 1) {
    const [chat] = chats;
    return {
      preferences: { ...preferences, telegram: { enabled: true, chatId: String(chat.id) } },
      chats,
      notice: ok(`Linked ${chat.title}. Click Save notification settings to keep it.`),
    };
  }
  if (chats.length > 1) return { preferences, chats, notice: ok("Found several chats. Choose the one you want in the list below.") };
  return { preferences, chats, notice: error("No chat found. Open the bot in Telegram, press Start, then try again.") };
}

/** A failed search or relink carries its notice; a successful one the chats to apply. */
export interface ChatSearch {
  notice?: SettingsNotice;
  /** Undefined leaves the conflict as it was. */
  conflict?: boolean;
  chats?: TelegramChat[];
}

export async function runFindChats(deps: NotificationDeps): Promise<ChatSearch> {
  const fallback = "Could not read Telegram chats.";
  try {
    const result = await deps.findTelegramChats();
    if (!result.ok) {
      const conflict = /webhook/i.test(result.error ?? "");
      const text = conflict
        ? "This bot is currently connected to another integration. Use it for Velmora notifications to continue."
        : result.error || fallback;
      return { notice: error(text), conflict };
    }
    return { conflict: false, chats: result.chats ?? [] };
  } catch (e) {
    return { notice: error(messageOf(e, fallback)), conflict: false };
  }
}

export async function runRelink(deps: NotificationDeps): Promise<ChatSearch> {
  const fallback = "Could not switch the Telegram bot to Velmora.";
  try {
    const result = await deps.relinkTelegramBot();
    if (!result.ok) return { notice: error(result.error || fallback) };
    return { conflict: false, chats: result.chats ?? [] };
  } catch (e) {
    return { notice: error(messageOf(e, fallback)) };
  }
}

export async function runDigest(
  deps: NotificationDeps,
  preferences: NotificationPreferences,
  userId: string,
  organisationId?: string,
): Promise<SettingsNotice> {
  try {
    await deps.saveNotificationPreferences(preferences, userId, organisationId);
    const result = await deps.sendNotificationDigest();
    if (result.errors?.length) return error(result.errors.join("; "));
    if (!result.sent) return ok("No unsent insights from today. New insights will be delivered automatically.");
    return ok(`Digest sent to ${result.sent} channel(s).`);
  } catch (e) {
    return error(messageOf(e, "Could not send the digest."));
  }
}

/** The panel's own save: stores the record, then asks for desktop permission when it is wanted. */
export async function runSave(
  deps: NotificationDeps,
  preferences: NotificationPreferences,
  userId: string,
  organisationId?: string,
): Promise<SettingsNotice> {
  try {
    await deps.saveNotificationPreferences(preferences, userId, organisationId);
    if (preferences.proactive && preferences.native) await deps.ensureNotificationPermission();
    return ok("Notification preferences saved.");
  } catch (e) {
    return error(messageOf(e, "Could not save preferences"));
  }
}
