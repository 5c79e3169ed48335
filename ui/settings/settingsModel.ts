import type { LlmUserSettings } from "../chat/records/types";
import { usagePath } from "../services/contract";
import type { UsageSummary } from "../reports/usageLevel";
import {
  clampSteps,
  DEFAULT_AGENT_PREFERENCES,
  DEFAULT_AGENT_SETTINGS,
  feedEnabled,
  type AgentPreferences,
  type AgentSettings,
} from "./agentSettings";
import { loadAuditLog, type AuditEntry } from "./audit";
import { DEFAULT_NOTIFICATION_PREFERENCES, type NotificationChannels, type NotificationPreferences } from "../insights/preferences";
import type { NotificationDeps } from "./notificationModel";

type Scope = { userId?: string; organisationId?: string };

/** What the Settings screen calls; injected so tests drive it. */
export interface SettingsDeps extends NotificationDeps {
  getAccount(): Promise<{ $id: string; email?: string; name?: string }>;
  updateName(name: string): Promise<{ name?: string } | undefined>;
  organisationOf(userId: string): Promise<string | undefined>;
  apiGet<T>(path: string): Promise<T>;
  getOrganisation(id: string): Promise<{ name?: unknown }>;
  updateOrganisation(id: string, data: { name: string }): Promise<unknown>;
  getSetting<T>(key: string, scope: Scope, fallback: T): Promise<T>;
  setSetting(key: string, value: unknown, scope: Scope): Promise<void>;
  getLlmUserSettings(): Promise<LlmUserSettings | undefined>;
}

export interface SettingsNotice {
  kind: "ok" | "error";
  text: string;
}

export interface SettingsData {
  userId: string;
  email: string;
  displayName: string;
  organisationId?: string;
  usage?: UsageSummary;
  workspaceName: string;
  description: string;
  agentPreferences: AgentPreferences;
  agentSettings: AgentSettings;
  feedEnabled: boolean;
  notifications: NotificationPreferences;
  /** None also when reading them failed. */
  channels?: NotificationChannels;
  keys?: LlmUserSettings;
  audit: AuditEntry[];
}

export const EMPTY_SETTINGS: SettingsData = {
  userId: "",
  email: "",
  displayName: "",
  workspaceName: "",
  description: "",
  agentPreferences: DEFAULT_AGENT_PREFERENCES,
  agentSettings: DEFAULT_AGENT_SETTINGS,
  feedEnabled: true,
  notifications: DEFAULT_NOTIFICATION_PREFERENCES,
  audit: [],
};

export const DESCRIPTION_LIMIT = 4000;

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);
const soft = async <T>(work: () => Promise<T>, fallback: T): Promise<T> => {
  try {
    return await work();
  } catch {
    return fallback;
  }
};
const objectOr = <T extends object>(v: unknown, fallback: T): T =>
  v && typeof v === "object" && !Array.isArray(v) ? { ...fallback, ...(v as object) } : fallback;

/**
 * The one load pass, step by step. Each step writes into `update` as it finishes, so a failure
 * later on keeps what came before; only the account read fails the whole pass.
 */
export async function loadSettings(
  deps: SettingsDeps,
  update: (patch: Partial<SettingsData>) => void,
): Promise<SettingsNotice | null> {
  try {
    const account = await deps.getAccount();
    const userId = account.$id;
    update({ userId, email: account.email ?? "", displayName: account.name ?? "" });
    const organisationId = (await deps.organisationOf(userId)) || undefined;
    update({ organisationId });
    if (organisationId) {
      const usage = await soft(() => deps.apiGet<UsageSummary>(usagePath(organisationId)), undefined);
      update({ usage: usage && typeof usage === "object" ? usage : undefined });
      const org = await soft(() => deps.getOrganisation(organisationId), { name: "" });
      const context = await deps.getSetting<unknown>("workspace_context", { organisationId }, {});
      const description = objectOr(context, { description: "" }).description;
      update({ workspaceName: typeof org.name === "string" ? org.name : "", description: String(description ?? "") });
    } else {
      update({ usage: undefined, workspaceName: "", description: "" });
    }
    update({ notifications: await deps.loadNotificationPreferences(userId, organisationId) });
    const status = await soft(() => deps.fetchNotificationStatus(), undefined);
    update({ channels: status?.channels });
    const prefs = await deps.getSetting<unknown>("agent_preferences", { userId }, DEFAULT_AGENT_PREFERENCES);
    update({ agentPreferences: objectOr(prefs, DEFAULT_AGENT_PREFERENCES) });
    if (organisationId) {
      const settings = await deps.getSetting<unknown>("agent_settings", { organisationId }, DEFAULT_AGENT_SETTINGS);
      const merged = objectOr(settings, DEFAULT_AGENT_SETTINGS);
      const feed = await deps.getSetting<unknown>("ai_feed_enabled", { organisationId }, true);
      update({ agentSettings: { maxIterations: Number(merged.maxIterations) }, feedEnabled: feedEnabled(feed) });
    }
    update({ keys: await deps.getLlmUserSettings() });
    update({ audit: organisationId ? await soft(() => loadAuditLog(deps.apiGet), []) : [] });
    return null;
  } catch (e) {
    return { kind: "error", text: messageOf(e, "Failed to load settings") };
  }
}

export async function saveProfile(deps: SettingsDeps, displayName: string, email: string): Promise<string> {
  const name = displayName.trim() || email.split("@")[0];
  const answer = await deps.updateName(name);
  return answer?.name || name;
}

export function workspaceFailure(e: unknown): string {
  const text = messageOf(e, "");
  if (text.includes("permission")) return "You do not have permission to rename this workspace. Ask a workspace admin.";
  return text || "Could not update the workspace";
}

export async function saveBusinessContext(deps: SettingsDeps, organisationId: string, name: string, description: string) {
  await deps.setSetting(
    "workspace_context",
    { companyName: name.trim(), description: description.trim(), updatedAt: new Date().toISOString() },
    { organisationId },
  );
}

/** The three writes in order; a failure stops the ones after it. Returns the stored step limit. */
export async function saveAgentSettings(
  deps: SettingsDeps,
  data: Pick<SettingsData, "userId" | "organisationId" | "agentPreferences" | "agentSettings" | "feedEnabled">,
): Promise<number | undefined> {
  await deps.setSetting("agent_preferences", data.agentPreferences, { userId: data.userId });
  if (!data.organisationId) return undefined;
  const n = clampSteps(data.agentSettings.maxIterations);
  await deps.setSetting("agent_settings", { maxIterations: n }, { organisationId: data.organisationId });
  await deps.setSetting("ai_feed_enabled", data.feedEnabled, { organisationId: data.organisationId });
  return n;
}
