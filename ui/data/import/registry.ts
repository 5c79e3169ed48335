import type { Workspace } from "../../services/identity";
import { INTEGRATIONS_CONFIG_KEY } from "../../services/settingKeys";
import { settingsList, settingsUpsert, type SettingDocument } from "../../services/settings";
import type { IntegrationRecord } from "./types";

type Ids = Pick<Workspace, "userId" | "organisationId">;

/** The stored value as a list, or undefined when it is absent, not JSON, or not a list. */
export function registryValue(document: SettingDocument | undefined): IntegrationRecord[] | undefined {
  if (!document) return undefined;
  let value = document.setting_value;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      return undefined;
    }
  }
  return Array.isArray(value) ? (value as IntegrationRecord[]) : undefined;
}

/**
 * The registry: first the setting stored for the user in this organisation, then the one stored
 * for the user alone. Without `strict` a failed read counts as no setting (fine for showing the
 * list); a writer reads strictly, so a registry it could not read is never overwritten.
 */
export async function loadIntegrationRegistry(workspace: Ids, strict = false): Promise<IntegrationRecord[]> {
  const queries = [
    { userId: workspace.userId, organisationId: workspace.organisationId || undefined },
    { userId: workspace.userId },
  ];
  for (const scope of queries) {
    const [document] = await settingsList({ ...scope, settingKey: INTEGRATIONS_CONFIG_KEY, limit: 1 }, strict);
    const list = registryValue(document);
    if (list) return list;
  }
  return [];
}

/** Writes the whole list; callers copy the records they do not change as they are. */
export async function saveIntegrationRegistry(workspace: Ids, list: IntegrationRecord[]): Promise<void> {
  await settingsUpsert({
    userId: workspace.userId,
    ...(workspace.organisationId ? { organisationId: workspace.organisationId } : {}),
    settingKey: INTEGRATIONS_CONFIG_KEY,
    settingValue: list,
  });
}
