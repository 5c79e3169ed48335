import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ChatSession } from "../chat/turn/chatSession";
import { registeredChatExtensions } from "../chat/turn/extensions";
import { fakeEnv, fakeServices, tick } from "../tests/fakes/chatFakes";
import "./chatFeature";
import { announce } from "./events";
import { forgetOfflineUser, rememberOfflineUser } from "./offlineUser";
import type { QueuedMessage } from "./queue";
import { offlineRuntime } from "./runtime";

const { monitor, queue } = offlineRuntime();
const offlineFeature = registeredChatExtensions().filter((e) => e.name === "offline");

function setup(conversationId: string | null) {
  const { services, stream } = fakeServices();
  const { env, navigate } = fakeEnv();
  const session = new ChatSession(services, env, offlineFeature);
  session.attach();
  session.showConversation(conversationId);
  return { session, stream, navigate, s: () => session.getState() };
}

const waiting = () => queue!.list("u1");
const until = async (check: () => Promise<boolean> | boolean) => {
  for (let i = 0; i < 200 && !(await check()); i++) await tick();
};

beforeEach(async () => {
  rememberOfflineUser({ userId: "u1", label: "u1", email: "u1@example.com" });
  await queue!.clearUser("u1");
});
afterEach(() => {
  // Back online, so no probe of the service is left scheduled.
  monitor.report(true);
  forgetOfflineUser();
});

describe("the chat while the service is away", () => {
  it("keeps a message in the queue, shows it waiting, and shows its answer under it once it was sent", async () => {
    const { session, stream, s } = setup("c1");
    await tick();
    monitor.report(false);
    session.setComposerText("How many orders?");
    await session.sendTurn();
    expect(stream.turns).toHaveLength(0);
    const [shown] = s().messages;
    expect(shown).toMatchObject({ role: "user", content: "How many orders?", queued: true });
    expect(s()).toMatchObject({ composerText: "", sending: false, turnStartedAt: null });
    const [kept] = await waiting();
    expect(kept).toMatchObject({ clientId: shown.clientId, conversationId: "c1", text: "How many orders?", userId: "u1" });

    announce({
      type: "sent",
      event: { message: kept, outcome: { kind: "stored", conversationId: "c1", answer: { role: "assistant", content: "300 orders." } } },
    });
    expect(s().messages).toEqual([
      { role: "user", content: "How many orders?", clientId: shown.clientId },
      { role: "assistant", content: "300 orders." },
    ]);
  });

  it("keeps a turn that reached no service under the id it was sent with, without an error", async () => {
    const { session, stream, s } = setup("c1");
    await tick();
    void session.sendTurn("Top region?");
    const turn = await stream.next();
    const sentId = turn.request.clientMessageId;
    expect(sentId).toMatch(/^[0-9a-f-]{36}$/);
    turn.cb.onError!("Cannot reach the Velmora API.", "NETWORK");
    await turn.end();
    expect(s().messages).toEqual([{ role: "user", content: "Top region?", queued: true, clientId: sentId }]);
    expect(s().sending).toBe(false);
    await until(async () => (await waiting()).length === 1);
    expect((await waiting())[0]).toMatchObject({ clientId: sentId, conversationId: "c1" });

    // Any other failure is the turn's answer, as before.
    void session.sendTurn("Again?");
    const second = await stream.next();
    second.cb.onError!("Rate limited", "RATE_LIMITED");
    expect(s().messages.at(-1)).toMatchObject({ role: "assistant", content: "**Error:** Rate limited", error: true });
  });

  it("sends a new conversation's messages into one conversation and shows it under its id once the first is sent", async () => {
    const { session, navigate, s } = setup(null);
    await tick();
    monitor.report(false);
    await session.sendTurn("First question");
    await session.sendTurn("Second question");
    const [first, second] = await waiting();
    expect(first.draftId).toBeTruthy();
    expect(second.draftId).toBe(first.draftId);
    expect(first.conversationId).toBeUndefined();

    const sent = (message: QueuedMessage, content: string) =>
      announce({ type: "sent", event: { message, outcome: { kind: "stored", conversationId: "new-1", answer: { role: "assistant", content } } } });
    sent(first, "Answer one");
    expect(navigate).toHaveBeenCalledWith("/c/new-1", { replace: true });
    session.showConversation("new-1");
    sent({ ...second, conversationId: "new-1" }, "Answer two");
    expect(s().conversationId).toBe("new-1");
    expect(s().messages.map((m) => [m.content, Boolean(m.queued)])).toEqual([
      ["First question", false],
      ["Answer one", false],
      ["Second question", false],
      ["Answer two", false],
    ]);
  });
});
