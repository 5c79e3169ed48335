import { apiPost } from "../../services/api";
import { appwriteAccount } from "../../services/appwrite";
import {
  AGENT_AUDIT_PATH,
  INTEGRATIONS_SYNC_KNOWLEDGE_PATH,
  INTEGRATIONS_SYNC_PATH,
  INTEGRATIONS_TEST_PATH,
} from "../../services/contract";
import { organisationOf } from "../../services/identity";
import { INTEGRATIONS_CONFIG_KEY } from "../../services/settingKeys";
import { parseSettingValue, settingsList, settingsUpsert } from "../../services/settings";
import type { IntegrationRecord } from "../import/types";
import type { KnowledgeSyncAnswer, SyncAnswer } from "./integrationRules";

export interface ScreenIds {
  userId: string;
  organisationId?: string;
}

/** Who is signed in; the account lookup's failure is passed on. */
export async function screenIds(): Promise<ScreenIds> {
  const account = await appwriteAccount.get();
  return { userId: account.$id, organisationId: (await organisationOf(account.$id)) || undefined };
}

/**
 * The screen's registry read: by user id (strict), then by organisation id (not strict). The
 * first record whose value is a list gives the registry; each record gets its endpoints list.
 */
export async function readScreenRegistry(ids: ScreenIds): Promise<IntegrationRecord[]> {
  const queries: [{ userId?: string; organisationId?: string }, boolean][] = [[{ userId: ids.userId }, true]];
  if (ids.organisationId) queries.push([{ organisationId: ids.organisationId }, false]);
  for (const [scope, strict] of queries) {
    const [document] = await settingsList({ ...scope, settingKey: INTEGRATIONS_CONFIG_KEY, limit: 1 }, strict);
    if (!document) continue;
    const value = parseSettingValue<unknown>(document, []);
    if (Array.isArray(value)) {
      return (value as IntegrationRecord[]).map((record) => (Array.isArray(record.endpoints) ? record : { ...record, endpoints: [] }));
    }
  }
  return [];
}

export async function writeScreenRegistry(ids: ScreenIds, list: IntegrationRecord[]): Promise<void> {
  if (!ids.userId) throw new Error("Not signed in");
  await settingsUpsert({
    userId: ids.userId,
    ...(ids.organisationId ? { organisationId: ids.organisationId } : {}),
    settingKey: INTEGRATIONS_CONFIG_KEY,
    settingValue: list,
  });
}

/** One line of the organisation's audit log; a failed audit never changes what the user sees. */
export async function recordAudit(action: string, resource: string, summary: string): Promise<void> {
  try {
    await apiPost(AGENT_AUDIT_PATH, { action, resource, summary, status: "completed" });
  } catch {
    /* ignored by design */
  }
}

export const testIntegration = (integrationId: string) => apiPost<{ results?: [] } | null>(INTEGRATIONS_TEST_PATH, { integrationId });

export const syncIntegration = (integrationId: string) => apiPost<SyncAnswer | null>(INTEGRATIONS_SYNC_PATH, { integrationId });

export const syncIntegrationKnowledge = (integrationId: string, organisationId?: string) =>
  apiPost<KnowledgeSyncAnswer | null>(INTEGRATIONS_SYNC_KNOWLEDGE_PATH, {
    integrationId,
    ...(organisationId ? { organisationId } : {}),
  });
