import { deleteConversation, listConversations, renameConversation } from "../chat/services";
import { confirmDestroy } from "../components";
import type { HistoryServices } from "./useHistory";

export const historyServices: HistoryServices = {
  listConversations,
  renameConversation,
  deleteConversation,
  confirm: confirmDestroy,
};
