import type { SentEvent } from "./sender";

/**
 * News of the queue between the parts of this window and the other windows of the app: a
 * message was queued (someone may send it) or sent (whoever shows it updates its view).
 */
export type QueueNews = { type: "queued" } | { type: "sent"; event: SentEvent };

type Listener = (news: QueueNews) => void;

const CHANNEL = "velmora-offline-queue";
const listeners = new Set<WeakRef<Listener> | Listener>();
let channel: BroadcastChannel | null | undefined;

function deliver(news: QueueNews): void {
  for (const entry of [...listeners]) {
    const listener = entry instanceof WeakRef ? entry.deref() : entry;
    if (!listener) {
      listeners.delete(entry);
      continue;
    }
    try {
      listener(news);
    } catch {
      // One view's fault is not the others'.
    }
  }
}

function broadcast(): BroadcastChannel | null {
  if (channel === undefined) {
    try {
      channel = typeof BroadcastChannel === "undefined" ? null : new BroadcastChannel(CHANNEL);
      if (channel) channel.onmessage = (message: MessageEvent<QueueNews>) => deliver(message.data);
    } catch {
      channel = null;
    }
  }
  return channel;
}

export function announce(news: QueueNews): void {
  deliver(news);
  try {
    broadcast()?.postMessage(news);
  } catch {
    // The other windows learn it when they next read the queue.
  }
}

/**
 * Listens until the returned function is called. With `weak`, the listener is held only as
 * long as its owner holds it (a chat screen's feature, which has no end of its own).
 */
export function listen(listener: Listener, weak = false): () => void {
  broadcast();
  const entry = weak ? new WeakRef(listener) : listener;
  listeners.add(entry);
  return () => listeners.delete(entry);
}
