/**
 * The chat's operations bound to the real service layer. Everything else in ui/chat takes its
 * services as arguments, so tests drive it without touching the network.
 */
import { API_URL, getAuthHeader } from "../services/api";
import { appwriteAccount, appwriteDatabases, Query } from "../services/appwrite";
import { DATABASE_ID, PORTAL_URL } from "../services/config";
import { currentUserId, organisationOf, resolveIdentity } from "../services/identity";
import { getSetting, setSetting } from "../services/settings";
import { serviceFetch } from "../services/transport";
import { verificationApplies } from "../frame/verification";
import { listDataSources } from "../data";
import { offlineConversationMessages } from "../offline/reads";
import { createConversationApi } from "./records/conversationApi";
import { takePendingChatFiles } from "./records/pendingFiles";
import { createStreamChat } from "./stream/chatClient";
import type { ChatServices } from "./turn/chatSession";

export const streamChat = createStreamChat({
  apiUrl: API_URL,
  fetch: serviceFetch,
  getAuthHeader: () => getAuthHeader(),
  // Looked up when called, so a module that imports this one never needs the identity layer loaded.
  resolveIdentity: () => resolveIdentity(),
  organisationOf: (userId) => organisationOf(userId),
});

export const {
  listStoredConversations,
  listConversations,
  loadConversationMessages,
  deleteConversation,
  renameConversation,
  getLlmUserSettings,
} = createConversationApi({
  apiUrl: API_URL,
  databaseId: DATABASE_ID,
  fetch: serviceFetch,
  getAuthHeader: () => getAuthHeader(),
  currentUserId: () => currentUserId(),
  accountId: async () => (await appwriteAccount.get()).$id,
  listLlmUserSettings: async (userId) => {
    const list = await appwriteDatabases.listDocuments({
      databaseId: DATABASE_ID,
      collectionId: "llm_user_settings",
      queries: [Query.equal("userId", userId), Query.limit(1)],
    });
    return list.documents as unknown as Record<string, unknown>[];
  },
});

export { setPendingChatFiles, takePendingChatFiles } from "./records/pendingFiles";
export { cleanAgentText } from "./stream/cleanAgentText";
export { readFileAsBase64, encodeAttachments } from "./stream/attachments";
export { toUnixSeconds } from "./records/time";
export { normaliseConversation } from "./records/normalise";

export const chatServices: ChatServices = {
  streamChat,
  // Opened conversations stay readable while the service is away.
  loadConversationMessages: offlineConversationMessages(loadConversationMessages),
  takePendingChatFiles,
  currentUserId: () => currentUserId(),
  organisationOf: (userId) => organisationOf(userId),
  getSetting: (key, scope, fallback) => getSetting(key, scope, fallback ?? null),
  setSetting,
  listDataSources,
  portalUrl: PORTAL_URL,
  verificationApplies,
};
