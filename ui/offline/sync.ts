import { newId } from "./ids";
import { streamChat } from "../chat/services";
import { PORTAL_URL } from "../services/config";
import { announce, listen } from "./events";
import { offlineUserId } from "./offlineUser";
import { createQueuedSend } from "./queuedSend";
import { offlineRuntime } from "./runtime";
import { OfflineSender } from "./sender";

/**
 * Sends this window's share of the queue whenever the service answers: at start, when it comes
 * back, and when a message is queued while it is there. Returns the stop.
 */
export function startOfflineSync(): () => void {
  const { monitor, queue } = offlineRuntime();
  if (!queue) return () => undefined;
  const sender = new OfflineSender({
    queue,
    send: createQueuedSend(streamChat, PORTAL_URL),
    userId: offlineUserId,
    owner: newId(),
    onSent: (event) => announce({ type: "sent", event }),
  });
  const flush = () => {
    if (!monitor.offline) void sender.flush().catch(() => undefined);
  };
  const stopMonitor = monitor.subscribe((state) => {
    if (state === "online") flush();
  });
  const stopNews = listen((news) => {
    if (news.type === "queued") flush();
  });
  flush();
  return () => {
    stopMonitor();
    stopNews();
  };
}
