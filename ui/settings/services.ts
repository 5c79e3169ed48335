import { getLlmUserSettings } from "../chat/services";
import { apiGet } from "../services/api";
import { appwriteAccount, appwriteDatabases } from "../services/appwrite";
import { DATABASE_ID } from "../services/config";
import { organisationOf } from "../services/identity";
import { getSetting, setSetting } from "../services/settings";
import { ensureNotificationPermission } from "../insights/nativeNotifications";
import {
  fetchNotificationStatus,
  findTelegramChats,
  loadNotificationPreferences,
  relinkTelegramBot,
  saveNotificationPreferences,
  sendNotificationDigest,
  sendTestNotification,
} from "../insights/preferences";
import { loadKnowledgeKeys } from "./keys";
import type { SettingsDeps } from "./settingsModel";

export const settingsDeps: SettingsDeps = {
  getAccount: () => appwriteAccount.get(),
  updateName: (name) => appwriteAccount.updateName({ name }),
  organisationOf: (userId) => organisationOf(userId),
  apiGet,
  getOrganisation: async (id) =>
    (await appwriteDatabases.getDocument({ databaseId: DATABASE_ID, collectionId: "organisations", documentId: id })) as { name?: unknown },
  updateOrganisation: (id, data) =>
    appwriteDatabases.updateDocument({ databaseId: DATABASE_ID, collectionId: "organisations", documentId: id, data }),
  getSetting: (key, scope, fallback) => getSetting(key, scope, fallback),
  setSetting,
  // The service makes the user's key on first use and answers it masked.
  getLlmUserSettings: () => loadKnowledgeKeys(apiGet, getLlmUserSettings),
  loadNotificationPreferences,
  fetchNotificationStatus,
  saveNotificationPreferences,
  sendTestNotification,
  findTelegramChats,
  relinkTelegramBot,
  sendNotificationDigest,
  ensureNotificationPermission,
};
