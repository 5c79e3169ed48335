/**
 * Every key of the settings store this client reads or writes, with who a value belongs to and
 * the shape of the value. A key is written in one place only: here.
 *
 * `scope` says which ids are sent: "user" the user id alone, "organisation" the organisation id
 * alone, "user+organisation" the user id plus the organisation id when it is known.
 */

export type SettingScopeKind = "user" | "organisation" | "user+organisation";

type Json = Record<string, unknown>;

/** The value types. Fields this client does not read are carried along unchanged by writers. */
export interface SettingValues {
  notification_preferences: Json;
  /** A list of `IntegrationRecord` (the data import module owns the record's fields). */
  integrations_config: Json[];
  agent_preferences: { defaultMode?: "chat" | "agent"; [field: string]: unknown };
  workspace_context: Json;
  agent_settings: Json;
  ai_feed_enabled: boolean;
  agent_reports: Json[];
  /** Per knowledge dataset; see `knowledgeBaseSettingKey`. */
  "ai_instruction:knowledge_base": { datasetName?: string; ai_feed_enabled?: boolean; sync_to_knowledge?: boolean };
}

export type SettingKey = keyof SettingValues;

export const SETTING_SCOPES: { readonly [K in SettingKey]: SettingScopeKind } = {
  notification_preferences: "user+organisation",
  integrations_config: "user+organisation",
  agent_preferences: "user",
  workspace_context: "organisation",
  agent_settings: "organisation",
  ai_feed_enabled: "organisation",
  agent_reports: "user+organisation",
  "ai_instruction:knowledge_base": "organisation",
};

export const NOTIFICATION_PREFERENCES_KEY = "notification_preferences" satisfies SettingKey;
export const INTEGRATIONS_CONFIG_KEY = "integrations_config" satisfies SettingKey;
export const AGENT_PREFERENCES_KEY = "agent_preferences" satisfies SettingKey;
export const WORKSPACE_CONTEXT_KEY = "workspace_context" satisfies SettingKey;
export const AGENT_SETTINGS_KEY = "agent_settings" satisfies SettingKey;
export const AI_FEED_ENABLED_KEY = "ai_feed_enabled" satisfies SettingKey;
export const AGENT_REPORTS_KEY = "agent_reports" satisfies SettingKey;

/** The stored key of one knowledge dataset's preferences. */
export const knowledgeBaseSettingKey = (datasetId: string): string => `ai_instruction:knowledge_base:${datasetId}`;
export const knowledgeFeedSettingKey = knowledgeBaseSettingKey;

/** The ids to send for a key, given what is known of the signed-in user. */
export function scopeFor(
  key: SettingKey,
  ids: { userId?: string; organisationId?: string },
): { userId?: string; organisationId?: string } {
  switch (SETTING_SCOPES[key]) {
    case "user":
      return { userId: ids.userId };
    case "organisation":
      return { organisationId: ids.organisationId };
    default:
      return ids.organisationId ? { userId: ids.userId, organisationId: ids.organisationId } : { userId: ids.userId };
  }
}
