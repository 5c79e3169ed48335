import { deleteConversation, listConversations, renameConversation } from "../chat/services";
import { confirmDestroy } from "../components";
import { CACHE_KEYS, readThrough } from "../offline/reads";
import type { HistoryServices } from "./useHistory";

export const historyServices: HistoryServices = {
  // The list stays readable while the service is away.
  listConversations: (source) => readThrough(CACHE_KEYS.history, () => listConversations(source)),
  renameConversation,
  deleteConversation,
  confirm: confirmDestroy,
};
