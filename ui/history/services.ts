import { deleteConversation, listConversations, renameConversation } from "../chat/services";
import type { HistoryServices } from "./useHistory";

export const historyServices: HistoryServices = {
  listConversations,
  renameConversation,
  deleteConversation,
  confirm: (message) => window.confirm(message),
};
