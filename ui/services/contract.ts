/**
 * The Velmora API as this client uses it: every path is written here once, as a constant or a
 * small builder, with the request and answer shapes. Paths are relative to `API_URL`; ids that
 * go into a path segment are URL-encoded so an id can never change which route is called.
 */

const seg = (value: string): string => encodeURIComponent(value);

type Query = Record<string, string | number | undefined>;

/** Entries left undefined are left out; values are percent-encoded the way the callers always did. */
function withQuery(path: string, query: Query): string {
  const parts: string[] = [];
  for (const [key, value] of Object.entries(query)) {
    if (value !== undefined) parts.push(`${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`);
  }
  return parts.length > 0 ? `${path}?${parts.join("&")}` : path;
}

// Settings store
export const SETTINGS_PATH = "/settings";
/** GET /settings with a ready query text (see `settingsQuery`); an empty query keeps the "?". */
export const settingsListPath = (query: string): string => `${SETTINGS_PATH}?${query}`;

// Sign-in and registration
export const ONBOARDING_REGISTER_PATH = "/onboarding/register";
export const ONBOARDING_CHAT_PATH = "/onboarding/chat";

// Chat and conversations
export const AI_CHAT_PATH = "/ai/chat";
export const CONVERSATIONS_PATH = "/ai/chat/conversations";
export const conversationsPath = (source?: string): string => withQuery(CONVERSATIONS_PATH, { source });
export const messagesPath = (conversationId: string): string =>
  withQuery("/ai/chat/messages", { conversationId });
export const conversationPath = (id: string): string => `${CONVERSATIONS_PATH}/${seg(id)}`;
export const conversationNamePath = (id: string): string => `${conversationPath(id)}/name`;
/** The stored conversations; `queries` is the ready Appwrite query text, appended as is. */
export const conversationStorePath = (databaseId: string, queries?: string): string =>
  `/databases/${seg(databaseId)}/collections/ai_conversations/documents${queries === undefined ? "" : `?${queries}`}`;

// Decisions and execution state
export const conversationStatePath = (id: string): string => `/conversation/state/${seg(id)}`;
export const CONVERSATION_EVALUATE_PATH = "/conversation/evaluate";

// Knowledge and integrations
export const AGENT_KNOWLEDGE_PATH = "/agent/knowledge";
export type KnowledgeAction = "uploadDocument" | "listDocuments" | "deleteDocument";
export const INTEGRATIONS_TEST_PATH = "/integrations/test";
export const INTEGRATIONS_SYNC_PATH = "/integrations/sync";
export const INTEGRATIONS_SYNC_KNOWLEDGE_PATH = "/integrations/sync-knowledge";
export const AGENT_AUDIT_PATH = "/agent/audit";
export const agentAuditPath = (limit?: number): string => withQuery(AGENT_AUDIT_PATH, { limit });

// Notifications
export const NOTIFICATIONS_PATH = "/notifications";
export const NOTIFICATIONS_TELEGRAM_CHATS_PATH = "/notifications/telegram/chats";
export const NOTIFICATIONS_TEST_PATH = "/notifications/test";
export const NOTIFICATIONS_TELEGRAM_RELINK_PATH = "/notifications/telegram/relink";
export const NOTIFICATIONS_DIGEST_PATH = "/notifications/digest";

// Insights
export const INSIGHTS_PATH = "/ai/insights";
export const insightsPath = (limit?: number): string => withQuery(INSIGHTS_PATH, { limit });
export const INSIGHTS_GENERATE_PATH = "/ai/insights/generate";
export const insightInvestigatePath = (id: string): string => `${INSIGHTS_PATH}/${seg(id)}/investigate`;

// Reports and usage
export const REPORTS_PATH = "/reports";
export const reportPath = (id: string): string => `${REPORTS_PATH}/${seg(id)}`;
export const usagePath = (organisationId: string): string => withQuery("/ai/usage", { organisationId });

/** The failure body every path shares. */
export interface ApiErrorBody {
  error?: string;
  message?: string;
  code?: string;
}

/** Which stored settings to read; entries that are absent or empty are left out of the query. */
export interface SettingsFilter {
  userId?: string;
  organisationId?: string;
  settingKey?: string;
  /** Key prefix. */
  keyStartsWith?: string;
  /** Positive integer. */
  limit?: number;
}

/** One stored setting as the service returns it; the client reads only `setting_value`. */
export interface SettingDocument {
  /** JSON text, or a value the service already decoded. */
  setting_value?: unknown;
  [field: string]: unknown;
}

/** GET /settings */
export interface SettingsListAnswer {
  documents?: SettingDocument[];
}

/** POST /settings: the value itself goes in the body, never its JSON text. */
export interface SettingsUpsertRequest {
  userId?: string;
  organisationId?: string;
  settingKey: string;
  settingValue: unknown;
}

/** POST /settings */
export interface SettingsUpsertAnswer {
  document?: SettingDocument;
}
