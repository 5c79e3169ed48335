import { describe, expect, it, vi } from "vitest";
import { ChatSession } from "./chatSession";
import { fakeEnv, fakeServices, tick } from "../../tests/fakes/chatFakes";
import type { ChatExtension } from "./extensions";

function setup(over: Parameters<typeof fakeServices>[0] = {}) {
  const { services, stream } = fakeServices(over);
  const { env, navigate, frames } = fakeEnv();
  const session = new ChatSession(services, env);
  session.attach();
  session.showConversation(null);
  return { session, stream, navigate, frames, services, s: () => session.getState() };
}

describe("a turn", () => {
  it("sends what the screen sends and shows the answer at most once per frame", async () => {
    const { session, stream, frames, s } = setup();
    session.setComposerText("  Top region?  ");
    void session.sendTurn();
    const turn = await stream.next();
    expect(turn.request).toMatchObject({
      message: "Top region?", context: "", temporary: false, files: [], source: "velmora-agent", workspaceId: "all", mode: "agent",
    });
    expect(turn.request).not.toHaveProperty("conversationId");
    expect(s()).toMatchObject({ sending: true, thinking: true, composerText: "", lastQuestion: "Top region?" });
    expect(s().messages).toEqual([{ role: "user", content: "Top region?" }]);

    for (const piece of ["North ", "leads ", "with 40%"]) turn.cb.onToken!(piece);
    expect(frames.pending()).toBe(1);
    expect(s().streamingText).toBe("");
    frames.flush();
    expect(s()).toMatchObject({ streamingText: "North leads with 40%", thinking: false });

    turn.cb.onToken!(" more");
    turn.cb.onComplete!({ conversationId: "", usage: { totalTokens: 120 }, elapsedMs: 900, sources: [{ name: "sales" }] });
    expect(frames.pending()).toBe(0);
    expect(s()).toMatchObject({ sending: false, streamingText: "", sessionTokens: 120, turnStartedAt: null });
    expect(s().messages.at(-1)).toEqual({
      role: "assistant", content: "North leads with 40% more", sources: [{ name: "sales" }],
      richResponse: null, interaction: null, usage: { totalTokens: 120 }, elapsedMs: 900, error: false,
    });
  });

  it("ends with the fallback answer when the reply holds no text", async () => {
    const { session, stream, s } = setup();
    void session.sendTurn("hi");
    await (await stream.next()).end();
    expect(s().messages.at(-1)).toEqual({ role: "assistant", content: "I couldn't produce a complete response. Please try again." });
    expect(s().sending).toBe(false);
  });

  it.each([
    ["before any text", [], { content: "Stopped.", error: true }],
    ["after text", ["Partial <think>x</think>answer"], { content: "Partial answer", stopped: true }],
    ["after only reasoning", ["<think>half"], { content: "Stopped.", error: true }],
  ])("stops %s", async (_n, pieces, expected) => {
    const { session, stream, s } = setup();
    void session.sendTurn("hi");
    const turn = await stream.next();
    pieces.forEach((p) => turn.cb.onToken!(p));
    session.stop();
    await tick();
    expect(s().messages.at(-1)).toEqual({ role: "assistant", ...expected });
    expect(s().sending).toBe(false);
  });

  it.each([
    ["AI_CREDITS_EXHAUSTED", "**Error:** Out of credits\n\nYour AI credits are exhausted. [Upgrade your plan](https://portal.test/account) to continue."],
    ["AGENT_MODE_REQUIRES_UPGRADE", "**Error:** Out of credits\n\nAgent mode requires a paid plan. [Upgrade your plan](https://portal.test/account) or switch to Chat mode to continue."],
    ["NETWORK", expect.stringMatching(/^\*\*Error:\*\* Out of credits\n\nThe packaged application cannot reach the Velmora API\..*CORS.*HTTP forwarding/)],
    ["SOMETHING", "**Error:** Out of credits"],
    [undefined, "**Error:** Out of credits"],
  ])("gives the advice of %s and keeps the mode", async (code, content) => {
    const { session, stream, s } = setup();
    void session.sendTurn("hi");
    (await stream.next()).cb.onError!("Out of credits", code);
    expect(s().messages.at(-1)).toEqual({ role: "assistant", content, error: true });
    expect(s().mode).toBe("agent");
  });

  it("moves a new conversation to its address without a new history entry or reload", async () => {
    const { session, stream, navigate, services, s } = setup();
    void session.sendTurn("hi");
    (await stream.next()).cb.onComplete!({ conversationId: "c1" });
    expect(navigate).toHaveBeenCalledWith("/c/c1", { replace: true });
    session.showConversation("c1");
    expect(services.loadConversationMessages).not.toHaveBeenCalled();
    expect(s().messages).toHaveLength(2);

    void session.sendTurn("again");
    const second = await stream.next();
    expect(second.request.conversationId).toBe("c1");
    second.cb.onComplete!({ conversationId: "c2" });
    expect(navigate).toHaveBeenLastCalledWith("/c/c2", { replace: false });
  });

  it("sends the next turn into the new conversation before the address has caught up with it", async () => {
    // The router applies a new address in a transition, which typing into a form can hold back;
    // a follow-up sent in that gap must not start a conversation of its own.
    const { session, stream, services, s } = setup();
    void session.sendTurn("Connect our shop");
    (await stream.next()).cb.onComplete!({ conversationId: "c1" });
    void session.sendTurn("I saved the configuration");
    const follow = await stream.next();
    expect(follow.request.conversationId).toBe("c1");
    session.showConversation("c1");
    expect(services.loadConversationMessages).not.toHaveBeenCalled();
    expect(s().sending).toBe(true);
    follow.cb.onComplete!({ conversationId: "c1" });
    expect(s().messages.map((m) => m.role)).toEqual(["user", "assistant", "user", "assistant"]);
  });

  it("keeps the first five distinct findings, the plan and tool progress in first-report order", async () => {
    const { session, stream, s } = setup();
    void session.sendTurn("hi");
    const { cb } = await stream.next();
    cb.onPlan!({ tools: ["a", "b"], maxIterations: 4 });
    for (const t of ["A", "B", "A", "C", "D", "E", "F"]) cb.onFinding!({ title: t, severity: "high", status: "", tool: "" });
    cb.onToolStart!("query");
    cb.onToolStart!("query");
    cb.onProgress!({ tool: "query", status: "running", ok: true, elapsedMs: 0, error: "" });
    cb.onProgress!({ tool: "stats", status: "completed", ok: true, elapsedMs: 5, error: "" });
    cb.onProgress!({ tool: "query", status: "completed", ok: false, elapsedMs: 9, error: "x" });
    expect(s().findings.map((f) => f.title)).toEqual(["A", "B", "C", "D", "E"]);
    expect(s().activeTools).toEqual(["query"]);
    expect(s().thinking).toBe(false);
    expect(s().toolProgress).toEqual([
      { tool: "query", status: "completed", ok: false, elapsedMs: 9 },
      { tool: "stats", status: "completed", ok: true, elapsedMs: 5 },
    ]);
    cb.onToolComplete!("query", true);
    expect(s().activeTools).toEqual([]);
  });

  it("normalises interactions and keeps 8 options at most", async () => {
    const { session, stream, s } = setup();
    void session.sendTurn("hi");
    const { cb } = await stream.next();
    cb.onEvent!("interaction.required", { kind: "weird", options: Array.from({ length: 10 }, (_, i) => i) });
    expect(s().pendingInteraction).toEqual({
      kind: "choice", question: "What would you like me to do next?", options: ["0", "1", "2", "3", "4", "5", "6", "7"],
    });
    cb.onComplete!({ conversationId: "", interaction: { kind: "approval", question: "Go?", options: ["Yes"] } });
    expect(s().pendingInteraction).toEqual({ kind: "approval", question: "Go?", options: ["Yes"] });
  });

  it("does nothing on a blank text without files, or while a turn runs", async () => {
    const { session, stream } = setup();
    await session.sendTurn("   ");
    expect(stream.streamChat).not.toHaveBeenCalled();
    void session.sendTurn("one");
    await stream.next();
    await session.sendTurn("two");
    expect(stream.streamChat).toHaveBeenCalledTimes(1);
  });

  it("refuses to send until the human check passes on a web page", async () => {
    const storage = new Map<string, string>();
    const { services, stream } = fakeServices({ verificationApplies: true });
    const { env } = fakeEnv();
    env.sessionStorage = { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) };
    const session = new ChatSession(services, env);
    await session.sendTurn("hi");
    expect(stream.streamChat).not.toHaveBeenCalled();
    session.markVerified("token");
    expect(storage.get("velmora_human_verified")).toBe("1");
    void session.sendTurn("hi");
    expect(stream.streamChat).toHaveBeenCalledTimes(1);
    expect(new ChatSession(services, env).getState().humanVerified).toBe(true);
  });
});

describe("regenerate, files and new chat", () => {
  it("regenerates the last question of a reopened conversation with no context and no files", async () => {
    const { session, stream, services, s } = setup({
      loadConversationMessages: vi.fn(async () => [
        { role: "user" as const, content: "First?" },
        { role: "assistant" as const, content: "A1", usage: { totalTokens: 10 } },
        { role: "user" as const, content: "Second?" },
        { role: "assistant" as const, content: "A2", usage: { totalTokens: "x" as unknown as number }, interaction: { question: "More?" } },
      ]),
    });
    session.showConversation("c9");
    await tick();
    expect(services.loadConversationMessages).toHaveBeenCalledWith("c9");
    expect(s()).toMatchObject({ lastQuestion: "Second?", sessionTokens: 10 });
    expect(s().pendingInteraction?.question).toBe("More?");

    session.regenerate();
    const turn = await stream.next();
    expect(turn.request).toMatchObject({ message: "Second?", context: "", files: [], conversationId: "c9", temporary: false });
    expect(s().messages.map((m) => m.content)).toEqual(["First?", "A1", "Second?"]);
    turn.cb.onToken!("A2 again");
    turn.cb.onComplete!({ conversationId: "c9", usage: { totalTokens: 5 } });
    expect(s().messages.map((m) => m.content)).toEqual(["First?", "A1", "Second?", "A2 again"]);
    expect(s().sessionTokens).toBe(15);
  });

  it("does not ask again what a later answer already followed", async () => {
    const { session, s } = setup({
      loadConversationMessages: vi.fn(async () => [
        { role: "user" as const, content: "Connect our CRM" },
        { role: "assistant" as const, content: "Fill in the form", interaction: { kind: "integration_setup", question: "Connect?" } },
        { role: "user" as const, content: "I saved it" },
        { role: "assistant" as const, content: "Press Test" },
      ]),
    });
    session.showConversation("c3");
    await tick();
    expect(s().messages).toHaveLength(4);
    expect(s().pendingInteraction).toBeNull();
  });

  it("shows a failed load in the notice and stays usable", async () => {
    const { session, s } = setup({ loadConversationMessages: vi.fn(async () => Promise.reject(new Error("Failed to load messages (500)"))) });
    session.showConversation("c1");
    await tick();
    expect(s().notice).toBe("Failed to load messages (500)");
  });

  it("attaches files within 20 MB once each and sends them for this turn only", async () => {
    const { session, stream, s } = setup();
    const sized = (name: string, size: number) => Object.defineProperty(new File([""], name), "size", { value: size });
    const exact = sized("exact.csv", 20 * 1024 * 1024);
    session.addAttachments([exact, sized("big.pdf", 20 * 1024 * 1024 + 1), sized("huge.mov", 3e7)]);
    session.addAttachments([sized("exact.csv", 20 * 1024 * 1024)]);
    expect(s().attachedFiles).toEqual([exact]);
    expect(s().notice).toBe("big.pdf is larger than 20 MB, huge.mov is larger than 20 MB");

    void session.sendTurn("");
    const turn = await stream.next();
    expect(turn.request).toMatchObject({
      message: "Inspect the attached file(s). Do not save or import them; just tell me what they contain.",
      files: [exact],
      temporary: true,
    });
    expect(s().messages[0]).toEqual({ role: "user", content: "Attached: exact.csv" });
    expect(s().attachedFiles).toEqual([]);
  });

  it("resets everything on New Chat and ends the running turn", async () => {
    const { session, stream, navigate, s } = setup();
    void session.sendTurn("hi");
    const turn = await stream.next();
    turn.cb.onComplete!({ conversationId: "", usage: { totalTokens: 7 } });
    void session.sendTurn("next");
    const running = await stream.next();
    session.startNewChat();
    running.cb.onToken!("late");
    running.cb.onComplete!({ conversationId: "late" });
    expect(s()).toMatchObject({ messages: [], sessionTokens: 0, lastQuestion: "", sending: false, streamingText: "" });
    expect(navigate).toHaveBeenCalledTimes(1);
    expect(navigate).toHaveBeenCalledWith("/", { replace: false });
  });

  it("sends ?q= once per showing and reports where to move", async () => {
    const { session, stream } = setup();
    expect(session.handleAddress("?q=%20Hello%20&from=feed")).toBe("/");
    expect(session.handleAddress("?q=Hello")).toBeNull();
    expect((await stream.next()).request.message).toBe("Hello");
    expect(stream.streamChat).toHaveBeenCalledTimes(1);
  });
});

describe("opening", () => {
  it.each([
    [{ defaultMode: "chat" }, false, "chat"],
    [{ defaultMode: "chat" }, true, "agent"],
    [{ defaultMode: "other" }, false, "agent"],
  ])("stored preference %j with a user click first=%s gives %s", async (pref, clicked, mode) => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const { services } = fakeServices({
      getSetting: vi.fn(async (key) => {
        if (key !== "agent_preferences") return null;
        await gate;
        return pref;
      }),
    });
    const session = new ChatSession(services, fakeEnv().env);
    session.attach();
    if (clicked) session.changeChatMode("agent");
    release();
    await tick();
    expect(session.getState().mode).toBe(mode);
  });

  it.each([
    [[{ name: "Sales", structured: true }, { name: "", structured: false }, { name: "CRM", structured: true }], null,
      ["Summarise Sales and highlight what needs attention", "What has changed recently in Sales?", "Compare performance across Sales and CRM", "Create a concise report from my Sales data"]],
    [[], { companyName: "Acme", description: " We sell bikes in Lisbon!!! " },
      ["What should a business like mine monitor first?", "Help me connect the data systems that matter for We sell bikes in Lisbon", "What can you tell me about the data I upload?", "Create a first business performance briefing"]],
    [[], null, ["How many orders did we have last month?", "Summarise my data sources", "Create a report from my latest sales data", "What's our plan and billing status?", "Invite a team member by email"]],
  ])("suggestions from %j", async (sources, context, expected) => {
    const { services } = fakeServices({
      listDataSources: async () => sources,
      getSetting: vi.fn(async (key) => (key === "workspace_context" ? context : null)),
    });
    const session = new ChatSession(services, fakeEnv().env);
    session.attach();
    await tick();
    await tick();
    expect(session.getState().suggestions).toEqual(expected);
    expect(session.getState().companyName).toBe(context?.companyName ?? "");
  });

  it("stores the chosen mode for the user", async () => {
    const { session, services } = setup();
    session.changeChatMode("chat");
    await tick();
    expect(services.setSetting).toHaveBeenCalledWith("agent_preferences", { defaultMode: "chat" }, { userId: "u1" });
  });
});

describe("a turn and the conversation it was asked in", () => {
  const deferred = <T,>() => {
    let resolve!: (v: T) => void;
    const promise = new Promise<T>((r) => (resolve = r));
    return { promise, resolve };
  };
  const stored = (q: string) => [
    { role: "user" as const, content: q },
    { role: "assistant" as const, content: `answer to ${q}` },
  ];

  it("sends an address question after the conversation's messages are in", async () => {
    const load = deferred<ReturnType<typeof stored>>();
    const { session, stream, s } = setup({ loadConversationMessages: vi.fn(() => load.promise) });
    session.showConversation("c7");
    expect(session.handleAddress("?q=Why%20did%20it%20drop%3F&from=feed")).toBe("/c/c7");
    await tick();
    expect(stream.streamChat).not.toHaveBeenCalled();
    load.resolve(stored("Earlier?"));
    const turn = await stream.next();
    expect(turn.request).toMatchObject({ message: "Why did it drop?", conversationId: "c7" });
    turn.cb.onToken!("Because.");
    turn.cb.onComplete!({ conversationId: "c7" });
    expect(s().messages.map((m) => m.content)).toEqual(["Earlier?", "answer to Earlier?", "Why did it drop?", "Because."]);
  });

  it("regenerates in the conversation shown, never with another one's question or files", async () => {
    const { session, stream } = setup({
      loadConversationMessages: vi.fn(async (id: string) => (id === "b" ? stored("Question of B?") : [])),
    });
    session.showConversation("a");
    await tick();
    void session.sendTurn("Question of A?", { filesOverride: [new File(["x"], "a.pdf")] });
    (await stream.next()).cb.onComplete!({ conversationId: "a" });
    session.showConversation("b");
    await tick();
    session.regenerate();
    const again = await stream.next();
    expect(again.request).toMatchObject({ message: "Question of B?", files: [], context: "", conversationId: "b", regenerate: true });

    session.showConversation("empty");
    await tick();
    session.regenerate();
    await tick();
    expect(stream.streamChat).toHaveBeenCalledTimes(2);
  });

  it("keeps a running turn's answer out of the conversation the user moved to", async () => {
    const { session, stream, s } = setup({
      loadConversationMessages: vi.fn(async (id: string) => (id === "b" ? stored("B?") : stored("A?"))),
    });
    session.showConversation("a");
    await tick();
    void session.sendTurn("Long question in A");
    const turn = await stream.next();
    turn.cb.onToken!("half of it");
    session.showConversation("b");
    expect(s()).toMatchObject({ sending: false, streamingText: "", messages: [] });
    await tick();
    turn.cb.onToken!(" and the rest");
    turn.cb.onComplete!({ conversationId: "a" });
    expect(s().messages.map((m) => m.content)).toEqual(["B?", "answer to B?"]);
    expect(s().sending).toBe(false);
  });

  it.each([
    ["the decision gate", "gate"],
    ["the attachment context", "buildAttachmentContext"],
  ] as const)("starts one turn for two sends while %s runs", async (_name, hook) => {
    const step = deferred<void>();
    const extension: ChatExtension = {
      name: "slow",
      create: () => ({
        hooks: {
          [hook]: async (arg: { files?: File[] } | File[]) => {
            await step.promise;
            return hook === "gate" ? { outcome: "proceed" } : { context: "", uploadFiles: arg as File[] };
          },
        },
      }),
    };
    const { services, stream } = fakeServices();
    const session = new ChatSession(services, fakeEnv().env, [extension]);
    session.showConversation(null);
    void session.sendTurn("Create a report");
    void session.sendTurn("Create a report");
    expect(session.canSend).toBe(false);
    step.resolve();
    await stream.next();
    await tick();
    expect(stream.streamChat).toHaveBeenCalledTimes(1);
  });
});
