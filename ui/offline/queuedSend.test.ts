import "fake-indexeddb/auto";
import { describe, expect, it } from "vitest";
import type { ChatCallbacks, ChatRequest } from "../chat/stream/types";
import { clearOfflineData } from "./frameSession";
import { offlineAccount, rememberOfflineUser } from "./offlineUser";
import { createQueuedSend } from "./queuedSend";
import { offlineRuntime } from "./runtime";

type Play = (cb: ChatCallbacks) => void;

function sendWith(play: Play) {
  const requests: ChatRequest[] = [];
  const send = createQueuedSend(async (request, cb) => {
    requests.push(request);
    play(cb);
  }, "https://portal.test");
  return { send, requests };
}

const queued = { clientId: "q-1", userId: "u1", text: "How many orders?", mode: "chat" as const, createdAt: 1 };

describe("one send of a queued message", () => {
  it("goes as the same turn under the message's id and brings back the stored answer", async () => {
    const { send, requests } = sendWith((cb) => {
      cb.onToken!("300 <think>count</think>orders.");
      cb.onComplete!({ conversationId: "c1", usage: { totalTokens: 12 } });
    });
    expect(await send({ ...queued, conversationId: "c1" })).toEqual({
      kind: "stored",
      conversationId: "c1",
      answer: expect.objectContaining({ role: "assistant", content: "300 orders.", usage: { totalTokens: 12 }, error: false }),
    });
    expect(requests[0]).toMatchObject({ message: "How many orders?", clientMessageId: "q-1", conversationId: "c1", source: "velmora-agent" });
    await send(queued);
    expect(requests[1]).not.toHaveProperty("conversationId");
  });

  it.each<[string, Play, string]>([
    ["no answer", (cb) => cb.onError!("Cannot reach", "NETWORK"), "later"],
    ["a stream that broke off", (cb) => cb.onError!("reset", "STREAM"), "later"],
    ["a refused token", (cb) => cb.onError!("Unauthorized: missing token", "UNAUTHORIZED"), "later"],
    ["a stream that ended without completing", (cb) => cb.onToken!("half"), "later"],
    ["a completion without a conversation", (cb) => cb.onComplete!({ conversationId: "" }), "later"],
    ["a refusal of the turn", (cb) => cb.onError!("Credits are used up", "AI_CREDITS_EXHAUSTED"), "refused"],
  ])("after %s is %s", async (_name, play, kind) => {
    const outcome = await sendWith(play).send(queued);
    expect(outcome.kind).toBe(kind);
    if (outcome.kind === "refused") {
      expect(outcome.answer).toMatchObject({ error: true, content: expect.stringContaining("**Error:** Credits are used up") });
      expect(outcome.answer.content).toContain("https://portal.test/account");
    }
  });
});

describe("signing out", () => {
  it("removes the user's saved copies, queue and record, and leaves other users' alone", async () => {
    const { cache, queue } = offlineRuntime();
    rememberOfflineUser({ userId: "alice", label: "Alice", email: "alice@example.com" });
    await cache!.write("alice", "history", ["a"]);
    await cache!.write("bob", "history", ["b"]);
    await queue!.add({ ...queued, userId: "alice" });
    await queue!.add({ ...queued, clientId: "q-2", userId: "bob" });

    await clearOfflineData();
    expect(offlineAccount()).toBeNull();
    expect(await cache!.read("alice", "history")).toBeUndefined();
    expect(await queue!.list("alice")).toEqual([]);
    expect((await cache!.read("bob", "history"))?.value).toEqual(["b"]);
    expect(await queue!.list("bob")).toHaveLength(1);
  });
});
