import { newId } from "./ids";
import { registerChatExtension, type ExtensionInstance, type HeldTurn } from "../chat/turn/extensions";
import { announce, listen, type QueueNews } from "./events";
import { queuedChatMessage } from "./messages";
import { offlineUserId } from "./offlineUser";
import type { QueuedMessage } from "./queue";
import { offlineRuntime } from "./runtime";

// Messages go out in the order they were written, and two can be written in one millisecond.
let lastCreatedAt = 0;
function nextCreatedAt(): number {
  lastCreatedAt = Math.max(Date.now(), lastCreatedAt + 1);
  return lastCreatedAt;
}

const NOT_KEPT = "This message could not be kept to send later. Try again when Velmora is back online.";

/**
 * The chat's side of working offline: each turn gets a client id; a plain message written while
 * the service is away waits in the queue, shown as waiting; when it has been sent (by any
 * window) its answer appears under it; and every finished turn refreshes the conversation's
 * saved copy from the service.
 */
registerChatExtension({
  name: "offline",
  create({ store, services, session }) {
    const { monitor, queue, cache } = offlineRuntime();
    // The new conversation shown, while its messages wait: they all go to the one conversation.
    let draftId: string | null = null;

    // The saved copy is what the service stores, read again once a turn is in: what the screen
    // shows may hold more than that (a decision's question, a failure).
    const refresh = (conversationId: string) => {
      if (cache && offlineUserId()) void services.loadConversationMessages(conversationId).catch(() => undefined);
    };

    const keep = (turn: HeldTurn, clientId: string): Promise<void> => {
      const userId = offlineUserId();
      const { conversationId } = turn;
      if (!conversationId) draftId ??= newId();
      const entry: QueuedMessage = { clientId, userId, text: turn.text, mode: turn.mode, createdAt: nextCreatedAt() };
      if (conversationId) entry.conversationId = conversationId;
      else entry.draftId = draftId ?? undefined;
      return queue!.add(entry).then(
        () => announce({ type: "queued" }),
        () => {
          const s = store.getState();
          store.set({ messages: s.messages.filter((m) => m.clientId !== clientId), composerText: turn.text, notice: NOT_KEPT });
        },
      );
    };

    const canQueue = () => Boolean(queue && offlineUserId());

    const onNews = (news: QueueNews) => {
      if (news.type !== "sent") return;
      const { message, outcome } = news.event;
      const s = store.getState();
      // Only a message still shown as waiting: a late second report of the same send adds nothing.
      const at = s.messages.findIndex((m) => m.clientId === message.clientId && m.queued);
      if (at === -1) return;
      const messages = [...s.messages];
      messages[at] = { role: "user", content: message.text, clientId: message.clientId };
      messages.splice(at + 1, 0, outcome.answer);
      store.set({ messages });
      if (outcome.kind !== "stored") return;
      if (!s.conversationId) session.adoptSentConversation(outcome.conversationId);
      refresh(outcome.conversationId);
    };
    // Held as long as this chat screen's feature is, which has no end of its own.
    listen(onNews, true);

    const instance: ExtensionInstance & { onNews: typeof onNews } = {
      // The listener lives as long as this object does.
      onNews,
      hooks: {
        clientMessageId: () => newId(),
        holdTurn(turn) {
          if (!monitor.offline || !canQueue()) return null;
          const clientId = newId();
          const s = store.getState();
          store.set({
            messages: [...s.messages, queuedChatMessage({ text: turn.text, clientId })],
            lastQuestion: turn.text,
            composerText: "",
            attachedFiles: [],
          });
          return keep(turn, clientId);
        },
        queueUnsent(turn) {
          if (!canQueue() || !turn.clientId) return false;
          const clientId = turn.clientId;
          const s = store.getState();
          let at = s.messages.length - 1;
          while (at >= 0 && !(s.messages[at].role === "user" && s.messages[at].content === turn.text && !s.messages[at].queued)) at -= 1;
          if (at === -1) return false;
          store.set({ messages: s.messages.map((m, i) => (i === at ? queuedChatMessage({ text: turn.text, clientId }) : m)) });
          void keep(turn, clientId);
          return true;
        },
        setExecutionStatus(conversationId, status) {
          if (status === "completed") refresh(conversationId);
        },
        adoptConversation: () => {
          draftId = null;
        },
        restoreConversation: () => {
          draftId = null;
        },
        resetForNewChat: () => {
          draftId = null;
        },
      },
    };
    return instance;
  },
});
