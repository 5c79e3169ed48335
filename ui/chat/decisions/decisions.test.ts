import { describe, expect, it, vi } from "vitest";
import { fakeEnv, fakeServices, tick } from "../../tests/fakes/chatFakes";
import { ChatSession } from "../turn/chatSession";
import { hasActionWord } from "./actionWords";
import { createDecisionApi } from "./decisionApi";
import { CANCELLED_ANSWER, UNAVAILABLE_NOTICE } from "./decisionFlow";
import { createDraftStore, draftStorageKey } from "./drafts";
import { createDecisionsExtension, decisionFlowOf } from "./extension";
import type { EvaluateRequest, TurnEvaluation } from "./types";

function memoryStorage() {
  const map = new Map<string, string>();
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
  };
}

const decision = (question = "Save sales.csv to the workspace?") => ({
  question,
  options: [
    { id: "usage:workspace", label: "Save to the workspace" },
    { id: "confirm:cancel", label: "Cancel" },
  ],
  allowFreeText: true,
});

function setup(replies: (TurnEvaluation | undefined)[], over: { state?: unknown } = {}) {
  const storage = memoryStorage();
  const evaluate = vi.fn(async (_r: EvaluateRequest) => replies.shift());
  const api = {
    evaluateTurn: evaluate,
    fetchExecutionState: vi.fn(async () => over.state as TurnEvaluation["state"] | undefined),
    setExecutionStatus: vi.fn(),
  };
  const extension = createDecisionsExtension({
    api,
    drafts: createDraftStore(() => storage),
    analyse: async (files) => files.map((f) => ({ name: f.name, kind: "spreadsheet" })),
  });
  const { services, stream } = fakeServices();
  const { env, navigate } = fakeEnv();
  const session = new ChatSession(services, env, [extension]);
  session.attach();
  session.showConversation(null);
  const flow = () => session.getState().features.decisions as { decision: unknown } | undefined;
  return { session, stream, api, evaluate, storage, navigate, s: () => session.getState(), flow };
}

const csv = new File(["a,b\n1,2\n"], "sales.csv", { type: "text/csv" });
const pdf = new File(["%PDF"], "notes.pdf");

describe("the action-word rule", () => {
  it.each([
    ["Create a report of last month's sales", true],
    ["Add it to the sheet", true],
    ["please SYNC the CRM", true],
    ["What is our Address on file?", false],
    ["What were sales last month?", false],
    ["the addition of two", false],
    ["", false],
  ])("%j → %s", (text, expected) => {
    expect(hasActionWord(text)).toBe(expected);
  });
});

describe("drafts", () => {
  it("keeps a draft per conversation, drops empty ones and reads anything broken as none", () => {
    const storage = memoryStorage();
    const drafts = createDraftStore(() => storage);
    expect([draftStorageKey("c1"), draftStorageKey(null)]).toEqual(["velmora:conversation:c1", "velmora:conversation:draft"]);
    drafts.saveConversationDraft("c1", { unresolved_questions: ["q"] }, decision());
    expect(drafts.loadConversationDraft("c1")).toEqual({ state: { unresolved_questions: ["q"] }, decision: decision() });
    drafts.saveConversationDraft("c1", null, null);
    expect(storage.map.has("velmora:conversation:c1")).toBe(false);
    storage.map.set("velmora:conversation:c2", "{not json");
    expect(drafts.loadConversationDraft("c2")).toEqual({ state: null, decision: null });
    storage.map.set("velmora:conversation:draft", "{}");
    drafts.clearConversationDraft("c2");
    expect([...storage.map.keys()]).toEqual([]);
    const broken = createDraftStore(() => {
      throw new Error("no storage");
    });
    expect(() => broken.saveConversationDraft("c1", {}, null)).not.toThrow();
  });
});

describe("evaluateTurn", () => {
  it("sends the members in order and writes the console line when the service is unavailable", async () => {
    const post = vi.fn(async () => Promise.reject(new Error("404")));
    const warn = vi.fn();
    const api = createDecisionApi({ get: vi.fn(), post, put: vi.fn(async () => ({})), warn });
    const result = await api.evaluateTurn({
      message: "", option: "confirm:cancel", workspaceId: "all", mode: "agent", attachments: [], sources: [], history: [],
    });
    expect(result).toBeUndefined();
    expect(Object.keys((post.mock.calls[0] as unknown[])[1] as object)).toEqual([
      "message", "option", "workspaceId", "mode", "attachments", "sources", "history",
    ]);
    expect(warn).toHaveBeenCalledWith("[conversation] evaluate unavailable, using legacy flow", expect.any(Error));
  });
});

describe("the decision gate", () => {
  it("sends a read-only question without asking, and asks for an action word in agent mode only", async () => {
    const { session, stream, evaluate } = setup([{ state: {} }]);
    void session.sendTurn("What were sales last month?");
    (await stream.next()).cb.onComplete!({ conversationId: "" });
    expect(evaluate).not.toHaveBeenCalled();
    void session.sendTurn("Create a report of last month's sales");
    await stream.next();
    expect(evaluate).toHaveBeenCalledTimes(1);
    expect(evaluate.mock.calls[0][0]).toMatchObject({ message: "Create a report of last month's sales", mode: "agent" });
  });

  it("opens the import card road when the service is unavailable for files", async () => {
    const { session, stream, s } = setup([undefined]);
    void session.sendTurn("What is in it?", { filesOverride: [csv] });
    await tick();
    // No import card in this screen: the turn goes on, for this turn only.
    const turn = await stream.next();
    expect(turn.request).toMatchObject({ message: "What is in it?", temporary: true });
    expect(s().evaluating).toBe(false);
  });

  it("shows a decision: the question, held files, an empty composer and a draft", async () => {
    const { session, stream, s, flow, storage } = setup([{ state: { unresolved_questions: ["usage"] }, decision: decision() }]);
    session.setComposerText("Import this as a data source");
    session.addAttachments([csv]);
    await session.sendTurn();
    expect(stream.streamChat).not.toHaveBeenCalled();
    expect(s().messages).toEqual([
      { role: "user", content: "Import this as a data source" },
      { role: "assistant", content: "Save sales.csv to the workspace?" },
    ]);
    expect(s()).toMatchObject({ composerText: "", attachedFiles: [], turnStartedAt: null, evaluating: false });
    expect(flow()?.decision).toEqual(decision());
    expect(JSON.parse(storage.map.get("velmora:conversation:draft")!)).toMatchObject({ decision: decision() });
  });

  it.each([
    ["found among the turn's files", ["sales.csv"], ["sales.csv"]],
    ["not found", ["other.csv"], ["sales.csv", "notes.pdf"]],
  ])("goes on with the request's message and the files it needs, %s", async (_n, required, sent) => {
    const { session, stream } = setup([
      { state: {}, execution_request: { message: "Describe sales.csv", files_required: required, contexts: [] } },
    ]);
    void session.sendTurn("Look at these", { filesOverride: [csv, pdf] });
    const turn = await stream.next();
    expect(turn.request.message).toBe("Describe sales.csv");
    expect(turn.request.files?.map((f) => f.name)).toEqual(sent);
  });
});

describe("answerDecision", () => {
  async function pending(next: (TurnEvaluation | undefined)[]) {
    const t = setup([{ state: { unresolved_questions: ["usage"] }, decision: decision() }, ...next]);
    await t.session.sendTurn("Import this", { filesOverride: [csv] });
    expect(t.flow()?.decision).toBeTruthy();
    return { ...t, answer: (id: string, label: string) => decisionFlowOf(t.session)!.answerDecision(id, label) };
  }

  it("cancels on a denied request and lets the files go", async () => {
    const t = await pending([{ state: { approval_state: "denied" }, execution_request: { message: "x" } }]);
    await t.answer("confirm:cancel", "Cancel");
    expect(t.s().messages.slice(-2)).toEqual([
      { role: "user", content: "Cancel" },
      { role: "assistant", content: CANCELLED_ANSWER },
    ]);
    expect(t.flow()?.decision).toBeNull();
    expect(t.evaluate.mock.calls[1][0]).toMatchObject({ message: "", option: "confirm:cancel", state: { unresolved_questions: ["usage"] } });
    // Nothing held any more: a plain question passes without the gate.
    void t.session.sendTurn("What were sales?");
    await t.stream.next();
    expect(t.evaluate).toHaveBeenCalledTimes(2);
  });

  it("keeps the decision and says why when the service is away or a file must come back", async () => {
    const away = await pending([undefined]);
    await away.answer("usage:workspace", "Save to the workspace");
    expect(away.s().notice).toBe(UNAVAILABLE_NOTICE);
    expect(away.flow()?.decision).toBeTruthy();

    const missing = await pending([{ state: {}, execution_request: { message: "Import it", files_required: ["sales.csv", "q3.csv"] } }]);
    await missing.answer("usage:workspace", "Save to the workspace");
    expect(missing.s().notice).toBe("Please re-attach sales.csv, q3.csv to continue.");
    expect(missing.stream.streamChat).not.toHaveBeenCalled();
  });

  it.each([
    ["usage for the workspace", { selected_options: { usage: "workspace" } }, [], false],
    ["usage for this conversation", { selected_options: { usage: "conversation" } }, [], true],
    ["a knowledge context", { selected_options: { usage: "conversation" } }, ["knowledge"], false],
    ["an organisational context", {}, ["organisational"], false],
  ])("sends the request with uploads decided by %s", async (_n, state, contexts, temporary) => {
    const t = await pending([{ state, execution_request: { message: "Import sales.csv", files_required: ["sales.csv"], contexts } }]);
    void t.answer("usage:workspace", "Save to the workspace");
    const turn = await t.stream.next();
    expect(turn.request).toMatchObject({ message: "Import sales.csv", temporary });
    expect(turn.request.files).toEqual([csv]);
    expect(t.s().messages.at(-1)).toEqual({ role: "user", content: "Save to the workspace" });
  });

  it("moves the unsaved draft to the new conversation after the first completed turn", async () => {
    const t = await pending([{ state: { execution_status: "ready" }, execution_request: { message: "Import sales.csv" } }]);
    void t.answer("usage:workspace", "Save to the workspace");
    (await t.stream.next()).cb.onComplete!({ conversationId: "c-new" });
    expect(t.storage.map.has("velmora:conversation:draft")).toBe(false);
    expect(JSON.parse(t.storage.map.get("velmora:conversation:c-new")!)).toMatchObject({
      state: { execution_status: "ready" }, decision: null,
    });
    expect(t.api.setExecutionStatus).toHaveBeenCalledWith("c-new", "completed");
  });
});

describe("reopening a conversation", () => {
  it.each([
    ["lists unresolved questions", { unresolved_questions: ["usage"] }, true],
    ["lists none", { unresolved_questions: [] }, false],
  ])("shows the stored decision again only when the service %s", async (_n, state, shown) => {
    const t = setup([], { state });
    t.storage.map.set("velmora:conversation:c5", JSON.stringify({ state: {}, decision: decision() }));
    t.session.showConversation("c5");
    expect(t.flow()?.decision).toEqual(decision());
    await tick();
    expect(Boolean(t.flow()?.decision)).toBe(shown);
  });
});
