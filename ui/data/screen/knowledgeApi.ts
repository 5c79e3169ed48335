import { apiPost } from "../../services/api";
import { AGENT_KNOWLEDGE_PATH } from "../../services/contract";
import { lookupWorkspace } from "../../services/identity";
import { knowledgeFeedSettingKey } from "../../services/settingKeys";
import { settingsList, settingsUpsert } from "../../services/settings";
import type { KnowledgeBase } from "../import/types";
import { feedPreferenceOf } from "./knowledgeRules";

export async function deleteKnowledgeDocument(datasetId: string, documentId: string): Promise<void> {
  await apiPost(AGENT_KNOWLEDGE_PATH, { action: "deleteDocument", datasetId, documentId });
}

/** Whether the base's uploads show in the AI Feed; anything unreadable counts as on. */
export async function readFeedPreference(base: KnowledgeBase): Promise<boolean> {
  try {
    const workspace = await lookupWorkspace();
    if (!workspace?.organisationId) return true;
    const [doc] = await settingsList(
      { organisationId: workspace.organisationId, settingKey: knowledgeFeedSettingKey(base.datasetId), limit: 1 },
      true,
    );
    return doc ? feedPreferenceOf(doc.setting_value) : true;
  } catch {
    return true;
  }
}

export async function saveFeedPreference(base: KnowledgeBase, enabled: boolean): Promise<void> {
  const workspace = await lookupWorkspace();
  if (!workspace?.organisationId) throw new Error("Your workspace is not ready yet.");
  await settingsUpsert({
    organisationId: workspace.organisationId,
    settingKey: knowledgeFeedSettingKey(base.datasetId),
    settingValue: { datasetName: base.name, ai_feed_enabled: enabled, sync_to_knowledge: true },
  });
}
