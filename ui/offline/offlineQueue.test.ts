import { IDBFactory } from "fake-indexeddb";
import { afterEach, describe, expect, it, vi } from "vitest";
import { forgetOfflineDb } from "./idb";
import { CLAIM_MS, OfflineQueue, type QueuedMessage } from "./queue";
import { OfflineSender, type SendOutcome, type SentEvent } from "./sender";

/**
 * The service as the backend behaves: one stored turn per client id (a second send is answered
 * with the first), new conversations named on their first turn. `down` gives no answer; with
 * `loseAnswers` the turn is stored but its answer never comes back.
 */
function fakeService() {
  const stored = new Map<string, { conversationId: string; text: string }>();
  const sends: string[] = [];
  const state = { down: false, loseAnswers: false, refuse: new Set<string>(), conversations: 0 };
  const send = async (m: QueuedMessage): Promise<SendOutcome> => {
    if (state.down) return { kind: "later" };
    sends.push(m.clientId);
    if (state.refuse.has(m.text)) return { kind: "refused", answer: { role: "assistant", content: "**Error:** no", error: true } };
    let turn = stored.get(m.clientId);
    if (!turn) {
      turn = { conversationId: m.conversationId ?? `conv-${++state.conversations}`, text: m.text };
      stored.set(m.clientId, turn);
    }
    if (state.loseAnswers) return { kind: "later" };
    return { kind: "stored", conversationId: turn.conversationId, answer: { role: "assistant", content: `re: ${m.text}` } };
  };
  /** The texts stored per conversation, in the order they were stored. */
  const exchanges = () => {
    const by: Record<string, string[]> = {};
    for (const { conversationId, text } of stored.values()) (by[conversationId] ??= []).push(text);
    return by;
  };
  return { send, sends, state, exchanges, stored };
}

let factories: IDBFactory[] = [];
function freshDb(): IDBFactory {
  const factory = new IDBFactory();
  factories.push(factory);
  return factory;
}
afterEach(() => {
  factories.forEach(forgetOfflineDb);
  factories = [];
  vi.useRealTimers();
});

let clock = 1_000;
function message(text: string, over: Partial<QueuedMessage> = {}): QueuedMessage {
  return { clientId: `id-${text}`, userId: "u1", text, mode: "chat", createdAt: ++clock, ...over };
}

function window_(factory: IDBFactory, service: ReturnType<typeof fakeService>, owner: string, userId = "u1") {
  const sent: SentEvent[] = [];
  const queue = new OfflineQueue(factory);
  const sender = new OfflineSender({ queue, send: service.send, userId: () => userId, owner, onSent: (e) => sent.push(e) });
  return { queue, sender, sent };
}

describe("the offline queue", () => {
  it("sends each message once across failed attempts and reconnects, a new conversation's in order into one conversation", async () => {
    const db = freshDb();
    const service = fakeService();
    const w = window_(db, service, "w1");
    await w.queue.add(message("first", { draftId: "d1" }));
    await w.queue.add(message("second", { draftId: "d1" }));
    await w.queue.add(message("elsewhere", { conversationId: "c9" }));
    await w.queue.add(message("not mine", { userId: "u2" }));

    service.state.down = true;
    await w.sender.flush();
    expect(service.sends).toEqual([]);
    expect((await w.queue.list("u1")).map((m) => [m.text, m.claimedBy])).toEqual([
      ["first", undefined],
      ["second", undefined],
      ["elsewhere", undefined],
    ]);

    service.state.down = false;
    await w.sender.flush();
    await w.sender.flush();
    expect(service.sends).toEqual(["id-first", "id-second", "id-elsewhere"]);
    expect(service.exchanges()).toEqual({ "conv-1": ["first", "second"], c9: ["elsewhere"] });
    expect(w.sent.map((e) => [e.message.text, e.outcome.kind === "stored" && e.outcome.conversationId])).toEqual([
      ["first", "conv-1"],
      ["second", "conv-1"],
      ["elsewhere", "c9"],
    ]);
    expect(await w.queue.list("u1")).toEqual([]);
    // Another user's message is theirs to send.
    expect((await w.queue.list("u2")).map((m) => m.text)).toEqual(["not mine"]);
  });

  it("keeps the queue over a reload and sends it once from the reloaded window", async () => {
    const db = freshDb();
    const service = fakeService();
    const before = window_(db, service, "w1");
    await before.queue.add(message("kept", { conversationId: "c1" }));
    forgetOfflineDb(db); // the page goes; IndexedDB stays

    const after = window_(db, service, "w1-reloaded");
    await after.sender.flush();
    await after.sender.flush();
    expect(service.sends).toEqual(["id-kept"]);
    expect(service.exchanges()).toEqual({ c1: ["kept"] });
  });

  it("sends again with the same id when the answer was lost after the service stored the turn, and it stays stored once", async () => {
    const db = freshDb();
    const service = fakeService();
    const w = window_(db, service, "w1");
    await w.queue.add(message("asked", { draftId: "d1" }));
    service.state.loseAnswers = true;
    await w.sender.flush();
    expect(await w.queue.list("u1")).toHaveLength(1);
    expect(w.sent).toEqual([]);

    service.state.loseAnswers = false;
    await w.sender.flush();
    expect(service.sends).toEqual(["id-asked", "id-asked"]);
    expect(service.exchanges()).toEqual({ "conv-1": ["asked"] });
    expect(w.sent).toHaveLength(1);
    expect(await w.queue.list("u1")).toEqual([]);
  });

  it("lets two windows flush together and still sends every message once", async () => {
    const db = freshDb();
    const service = fakeService();
    const one = window_(db, service, "w1");
    forgetOfflineDb(db);
    const two = window_(db, service, "w2");
    for (const text of ["a", "b", "c", "d"]) await one.queue.add(message(text, { conversationId: `c-${text}` }));
    await Promise.all([one.sender.flush(), two.sender.flush(), one.sender.flush()]);
    await Promise.all([one.sender.flush(), two.sender.flush()]);
    expect([...service.sends].sort()).toEqual(["id-a", "id-b", "id-c", "id-d"]);
    expect(one.sent.length + two.sent.length).toBe(4);
  });

  it("leaves a message another window is sending until its claim lapses", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(10_000);
    const db = freshDb();
    const service = fakeService();
    const w = window_(db, service, "w2");
    await w.queue.add(message("held", { conversationId: "c1" }));
    await w.queue.add(message("after it", { conversationId: "c1" }));
    expect(await w.queue.claim("id-held", "w1")).not.toBeNull(); // w1 closed while sending it

    await w.sender.flush();
    expect(service.sends).toEqual([]); // neither it nor the message after it in that conversation

    vi.setSystemTime(10_000 + CLAIM_MS + 1);
    await w.sender.flush();
    expect(service.sends).toEqual(["id-held", "id-after it"]);
  });

  it("gives a refused message its error as the answer and does not send it again", async () => {
    const db = freshDb();
    const service = fakeService();
    service.state.refuse.add("too much");
    const w = window_(db, service, "w1");
    await w.queue.add(message("too much", { conversationId: "c1" }));
    await w.sender.flush();
    await w.sender.flush();
    expect(service.sends).toEqual(["id-too much"]);
    expect(w.sent[0].outcome).toMatchObject({ kind: "refused", answer: { error: true } });
    expect(await w.queue.list("u1")).toEqual([]);
  });
});
