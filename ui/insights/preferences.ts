/**
 * How new insights reach the user: the poller's switches, and the service's own e-mail and
 * Telegram channels. The client stores the choices and triggers tests and digests; delivery on
 * those channels is the service's work.
 */
import { apiGet, apiPost } from "../services/api";
import {
  NOTIFICATIONS_DIGEST_PATH,
  NOTIFICATIONS_PATH,
  NOTIFICATIONS_TELEGRAM_CHATS_PATH,
  NOTIFICATIONS_TELEGRAM_RELINK_PATH,
  NOTIFICATIONS_TEST_PATH,
} from "../services/contract";
import { NOTIFICATION_PREFERENCES_KEY, scopeFor } from "../services/settingKeys";
import { getSetting, setSetting } from "../services/settings";

export type Severity = "low" | "medium" | "high";

export interface NotificationPreferences {
  proactive: boolean;
  native: boolean;
  minSeverity: Severity;
  email: { enabled: boolean; address: string };
  telegram: { enabled: boolean; chatId: string };
}

export const DEFAULT_NOTIFICATION_PREFERENCES: NotificationPreferences = Object.freeze({
  proactive: true,
  native: true,
  minSeverity: "medium",
  email: Object.freeze({ enabled: false, address: "" }),
  telegram: Object.freeze({ enabled: false, chatId: "" }),
}) as NotificationPreferences;

export interface NotificationChannels {
  email: boolean;
  telegram: boolean;
  telegramBot: string;
}

export interface TelegramChat {
  id: string | number;
  title: string;
  username?: string;
}

export interface ChannelResult {
  ok: boolean;
  error?: string;
}

export interface TelegramChatsResult extends ChannelResult {
  chats: TelegramChat[];
}

export interface DigestResult {
  sent: number;
  errors: string[];
}

type Loose = Record<string, unknown>;

const objectOr = (value: unknown): Loose =>
  value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Loose) : {};

const textOf = (value: unknown): string =>
  value === undefined || value === null ? "" : typeof value === "object" ? "" : String(value).trim();

export function normaliseNotificationPreferences(value: unknown): NotificationPreferences {
  const raw = objectOr(value);
  const email = objectOr(raw.email);
  const telegram = objectOr(raw.telegram);
  const severity = raw.minSeverity === undefined || raw.minSeverity === null ? "" : String(raw.minSeverity).toLowerCase();
  return {
    proactive: raw.proactive !== false,
    native: raw.native !== false,
    minSeverity: severity === "high" || severity === "low" ? severity : "medium",
    email: { enabled: email.enabled === true || raw.emailDigest === true, address: textOf(email.address) },
    telegram: { enabled: telegram.enabled === true, chatId: textOf(telegram.chatId) },
  };
}

function scope(userId: string, organisationId?: string) {
  return scopeFor(NOTIFICATION_PREFERENCES_KEY, { userId, organisationId });
}

/** Never fails: a missing or unreadable setting gives the defaults. */
export async function loadNotificationPreferences(userId: string, organisationId?: string): Promise<NotificationPreferences> {
  const stored = await getSetting<unknown>(NOTIFICATION_PREFERENCES_KEY, scope(userId, organisationId), null).catch(() => null);
  return normaliseNotificationPreferences(stored);
}

/** Stores the record as given; the store's `ApiError` passes on. */
export async function saveNotificationPreferences(
  preferences: NotificationPreferences,
  userId: string,
  organisationId?: string,
): Promise<void> {
  await setSetting(NOTIFICATION_PREFERENCES_KEY, preferences, scope(userId, organisationId));
}

export function readChannels(value: unknown): NotificationChannels {
  const raw = objectOr(value);
  return {
    email: raw.email === true,
    telegram: raw.telegram === true,
    telegramBot: typeof raw.telegramBot === "string" ? raw.telegramBot : "",
  };
}

export async function fetchNotificationStatus(): Promise<{
  preferences: NotificationPreferences;
  channels: NotificationChannels;
}> {
  const answer = objectOr(await apiGet<unknown>(NOTIFICATIONS_PATH));
  return { preferences: normaliseNotificationPreferences(answer.preferences), channels: readChannels(answer.channels) };
}

function channelResult(value: unknown): ChannelResult {
  const raw = objectOr(value);
  const result: ChannelResult = { ok: raw.ok === true };
  if (typeof raw.error === "string") result.error = raw.error;
  return result;
}

function chatsResult(value: unknown): TelegramChatsResult {
  const raw = objectOr(value);
  const chats = Array.isArray(raw.chats)
    ? raw.chats.filter((c): c is TelegramChat => c !== null && typeof c === "object" && "id" in (c as Loose))
    : [];
  return { ...channelResult(raw), chats };
}

export async function sendTestNotification(
  channel: "email" | "telegram",
  preferences: NotificationPreferences,
): Promise<ChannelResult> {
  return channelResult(await apiPost<unknown>(NOTIFICATIONS_TEST_PATH, { channel, overrides: preferences }));
}

export async function findTelegramChats(): Promise<TelegramChatsResult> {
  return chatsResult(await apiGet<unknown>(NOTIFICATIONS_TELEGRAM_CHATS_PATH));
}

/** The service removes the other integration's webhook from the bot, then reads its chats. */
export async function relinkTelegramBot(): Promise<TelegramChatsResult> {
  return chatsResult(await apiPost<unknown>(NOTIFICATIONS_TELEGRAM_RELINK_PATH, {}));
}

export async function sendNotificationDigest(): Promise<DigestResult> {
  const raw = objectOr(await apiPost<unknown>(NOTIFICATIONS_DIGEST_PATH, {}));
  const sent = typeof raw.sent === "number" && Number.isFinite(raw.sent) ? raw.sent : 0;
  const errors = Array.isArray(raw.errors) ? raw.errors.filter((e): e is string => typeof e === "string" && e !== "") : [];
  return { sent, errors };
}
