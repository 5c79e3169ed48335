import type { ChatMessage } from "../chat/records/types";
import type { OfflineQueue, QueuedMessage } from "./queue";

/** What became of one send of a queued message. */
export type SendOutcome =
  /** The service stored the turn (now, or at an earlier send of the same client id). */
  | { kind: "stored"; conversationId: string; answer: ChatMessage }
  /** The service answered with a refusal; the message will not be sent again. */
  | { kind: "refused"; answer: ChatMessage }
  /** No answer, or none yet for this user (no token while the sign-in service is away): it waits. */
  | { kind: "later" };

export interface SentEvent {
  message: QueuedMessage;
  outcome: Exclude<SendOutcome, { kind: "later" }>;
}

export interface SenderDeps {
  queue: OfflineQueue;
  send(message: QueuedMessage): Promise<SendOutcome>;
  userId(): string;
  /** This window's name in the queue's claims. */
  owner: string;
  onSent(event: SentEvent): void;
}

/**
 * Sends the queued messages once the service answers again, oldest first. A message is claimed
 * before it is sent, so two windows never send it at the same time, and it leaves the queue in
 * the step that records its answer. A window that closes between the two leaves the claim to
 * lapse; the next send carries the same client id, which the service answers with the turn it
 * stored, so the message is still stored once.
 */
export class OfflineSender {
  private running = false;
  private again = false;

  constructor(private readonly deps: SenderDeps) {}

  /** Resolves when the queue is empty, the service is away again, or what is left is another window's. */
  async flush(): Promise<void> {
    if (this.running) {
      this.again = true;
      return;
    }
    this.running = true;
    try {
      do {
        this.again = false;
        await this.flushOnce();
      } while (this.again);
    } finally {
      this.running = false;
    }
  }

  private async flushOnce(): Promise<void> {
    const userId = this.deps.userId();
    if (!userId) return;
    const { queue, owner } = this.deps;
    // Messages of one conversation go in order: once one is held elsewhere, the rest wait too.
    const held = new Set<string>();
    for (const listed of await queue.list(userId)) {
      const thread = listed.draftId ?? listed.conversationId ?? listed.clientId;
      if (held.has(thread)) continue;
      const message = await queue.claim(listed.clientId, owner);
      if (!message) {
        held.add(thread);
        continue;
      }
      if (message.draftId && !message.conversationId && (await this.followsUnsent(message))) {
        await queue.release(message.clientId, owner);
        held.add(thread);
        continue;
      }
      let outcome: SendOutcome;
      try {
        outcome = await this.deps.send(message);
      } catch {
        outcome = { kind: "later" };
      }
      if (outcome.kind === "later") {
        await queue.release(message.clientId, owner);
        return;
      }
      await queue.sent(message, outcome.kind === "stored" ? outcome.conversationId : "");
      this.deps.onSent({ message, outcome });
    }
  }

  /** A later message of a new conversation waits until the first one has named it. */
  private async followsUnsent(message: QueuedMessage): Promise<boolean> {
    const waiting = await this.deps.queue.list(message.userId);
    return waiting.some((m) => m.draftId === message.draftId && m.clientId !== message.clientId && m.createdAt < message.createdAt);
  }
}
