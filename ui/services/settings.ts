import { ApiError, apiGet, apiPost } from "./api";
import { SETTINGS_PATH, settingsListPath } from "./contract";
import type {
  SettingDocument,
  SettingsFilter,
  SettingsListAnswer,
  SettingsUpsertAnswer,
  SettingsUpsertRequest,
} from "./contract";

export type { SettingDocument, SettingsFilter, SettingsUpsertRequest } from "./contract";

/** Who a setting belongs to: a user, an organisation, or both. */
export interface SettingScope {
  userId?: string;
  organisationId?: string;
}

const FILTER_ORDER = ["userId", "organisationId", "settingKey", "keyStartsWith", "limit"] as const;

/** The query of a filter: present, non-empty entries in the service's documented order. */
export function settingsQuery(filter: SettingsFilter): string {
  const parts: string[] = [];
  for (const key of FILTER_ORDER) {
    const value = filter[key];
    if (value === undefined || value === null || value === "") continue;
    parts.push(`${key}=${encodeURIComponent(String(value))}`);
  }
  return parts.join("&");
}

/**
 * Stored settings matching the filter. Without `strict` every failure reads as "nothing stored",
 * which is what screens that only display a setting want; with it the `ApiError` is passed on.
 */
export async function settingsList(filter: SettingsFilter, strict = false): Promise<SettingDocument[]> {
  try {
    const answer = await apiGet<SettingsListAnswer | null>(settingsListPath(settingsQuery(filter)));
    return Array.isArray(answer?.documents) ? answer.documents : [];
  } catch (error) {
    if (strict) throw error;
    return [];
  }
}

/** Stores one setting; the value is sent as itself, never as JSON text. Failures are passed on. */
export async function settingsUpsert(record: SettingsUpsertRequest): Promise<SettingDocument | undefined> {
  const answer = await apiPost<SettingsUpsertAnswer | null>(SETTINGS_PATH, record);
  return answer?.document;
}

/**
 * The value of a stored setting. The local backend sends the JSON text of the value, decoded here
 * exactly once; a value that arrives already decoded is taken as it is. A text that is not valid
 * JSON gives the fallback, while the JSON text "null" is a stored null.
 */
export function parseSettingValue<T = unknown>(document: SettingDocument | null | undefined, fallback: T): T {
  if (!document) return fallback;
  const value = document.setting_value;
  if (typeof value !== "string") return value === null || value === undefined ? fallback : (value as T);
  try {
    return JSON.parse(value) as T;
  } catch {
    return fallback;
  }
}

export async function getSetting<T = unknown>(
  key: string,
  scope: SettingScope = {},
  fallback: T = null as T,
  strict = false,
): Promise<T> {
  const documents = await settingsList(
    { userId: scope.userId, organisationId: scope.organisationId, settingKey: key, limit: 1 },
    strict,
  );
  return documents.length > 0 ? parseSettingValue(documents[0], fallback) : fallback;
}

/** Writes without a scope are refused here: the service would store them for nobody. */
export async function setSetting(key: string, value: unknown, scope: SettingScope = {}): Promise<void> {
  if (!scope.userId && !scope.organisationId) throw new ApiError("A user or organisation id is required", 400);
  await settingsUpsert({ userId: scope.userId, organisationId: scope.organisationId, settingKey: key, settingValue: value });
}
