import { describe, expect, it, vi } from "vitest";
import { createStreamChat, type StreamChatDeps } from "./chatClient";
import { cleanAgentText } from "./cleanAgentText";
import { recorder, sseResponse } from "../../tests/fakes/chatStream";

function setup(reply: Response | ((init: RequestInit) => Promise<Response>), over: Partial<StreamChatDeps> = {}) {
  const fetch = vi.fn(async (_url: string, init: RequestInit) => (typeof reply === "function" ? reply(init) : reply));
  const deps: StreamChatDeps = {
    apiUrl: "https://api.test/api",
    fetch,
    getAuthHeader: async () => ({ "X-Appwrite-JWT": "jwt-1" }),
    resolveIdentity: async () => ({ userId: "u1", organisationId: "org1" }),
    organisationOf: async () => "org-other",
    ...over,
  };
  return { streamChat: createStreamChat(deps), fetch };
}

async function run(chunks: string[], conversationId?: string) {
  const { streamChat } = setup(sseResponse(chunks));
  const rec = recorder();
  await streamChat({ message: "hi", conversationId }, rec.callbacks);
  return rec;
}

describe("request", () => {
  it("sends the body members in order with the auth header and credentials", async () => {
    const { streamChat, fetch } = setup(sseResponse([]));
    const file = new File([new Uint8Array([0xff, 0x00, 0x41])], "a.bin");
    await streamChat({ message: "Q", files: [file], mode: "agent", temporary: "yes" as unknown as boolean });
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe("https://api.test/api/ai/chat");
    expect(init).toMatchObject({ method: "POST", credentials: "include" });
    expect(init.headers).toEqual({ "Content-Type": "application/json", "X-Appwrite-JWT": "jwt-1" });
    const body = JSON.parse(init.body as string);
    expect(Object.keys(body)).toEqual([
      "user_id", "message", "context", "temporary", "conversationId", "workspaceId", "source", "organisationId", "files", "mode",
    ]);
    expect(body).toEqual({
      user_id: "u1", message: "Q", context: "", temporary: false, conversationId: null, workspaceId: "",
      source: "chat", organisationId: "org1",
      files: [{ name: "a.bin", mimeType: "application/octet-stream", base64: "/wBB" }], mode: "agent",
    });
  });

  it("leaves out organisation and files when unknown, and looks up another user's organisation", async () => {
    const noOrg = setup(sseResponse([]), { resolveIdentity: async () => ({ userId: "u1" }) });
    await noOrg.streamChat({ message: "x" }, {});
    expect(JSON.parse(noOrg.fetch.mock.calls[0][1].body as string)).not.toHaveProperty("organisationId");
    expect(JSON.parse(noOrg.fetch.mock.calls[0][1].body as string)).not.toHaveProperty("files");

    const other = setup(sseResponse([]));
    await other.streamChat({ message: "x", userId: "u2" }, {});
    expect(JSON.parse(other.fetch.mock.calls[0][1].body as string)).toMatchObject({ user_id: "u2", organisationId: "org-other" });
  });

  it("ends with onError and sends nothing when a file cannot be read", async () => {
    const { streamChat, fetch } = setup(sseResponse([]));
    // Not a readable blob: the file reader refuses it, as it does a file removed from disk.
    const broken = { name: "broken.csv", type: "text/csv" } as File;
    const rec = recorder();
    await streamChat({ message: "x", files: [broken] }, rec.callbacks);
    expect(fetch).not.toHaveBeenCalled();
    expect(rec.calls).toEqual([["error", expect.stringMatching(/.+/), "FILE_READ"]]);
  });
});

describe("failures before the stream", () => {
  const network = () => Promise.reject(new TypeError("Failed to fetch"));
  it.each([
    ["unreachable", () => setup(network), undefined, ["Could not reach the Velmora API. The desktop build needs this origin allowed by the API CORS policy.", "NETWORK"]],
    ["cancelled before the reply", () => setup(network), "abort", ["Request cancelled", "ABORTED"]],
    ["error status with JSON", () => setup(Response.json({ error: "Out of credits", code: "AI_CREDITS_EXHAUSTED" }, { status: 402 })), undefined, ["Out of credits", "AI_CREDITS_EXHAUSTED"]],
    ["error status without JSON", () => setup(new Response("<html>bad gateway", { status: 502 })), undefined, ["Request failed (502)", undefined]],
    ["error status with JSON but no error member", () => setup(Response.json({ code: "X" }, { status: 500 })), undefined, ["Request failed (500)", "X"]],
    ["no body", () => setup(new Response(null, { status: 200, headers: { "Content-Type": "text/event-stream" } })), undefined, ["No response stream from the API", "NO_STREAM"]],
  ])("%s", async (_name, make, abort, expected) => {
    const { streamChat } = make();
    const controller = new AbortController();
    if (abort) controller.abort();
    const rec = recorder();
    await streamChat({ message: "x", signal: controller.signal }, rec.callbacks);
    expect(rec.calls).toEqual([["error", ...expected]]);
  });
});

describe("JSON reply", () => {
  it.each([
    [{ answer: "", message: "", content: "", data: { answer: "from data" } }, ["from data"]],
    [{ message: "m", content: "c" }, ["m"]],
    [{ usage: { totalTokens: 3 } }, []],
  ])("answer text of %j", async (doc, tokens) => {
    const { streamChat } = setup(Response.json(doc));
    const rec = recorder();
    await streamChat({ message: "x", conversationId: "c9" }, rec.callbacks);
    expect(rec.tokens()).toEqual(tokens);
    expect(rec.of("complete")).toHaveLength(1);
  });

  it("completes with the document's fields and the conversation id rule", async () => {
    const { streamChat } = setup(Response.json({ answer: "a", conversation_id: "c2", usage: { totalTokens: 5 }, sources: [{ name: "s" }] }));
    const rec = recorder();
    await streamChat({ message: "x", conversationId: "c1" }, rec.callbacks);
    expect(rec.of("complete")[0][1]).toEqual({
      conversationId: "c2", sources: [{ name: "s" }], usage: { totalTokens: 5 }, elapsedMs: null, richResponse: null, interaction: null,
    });
  });
});

const ev = (type: string, payload: object) => `event: ${type}\ndata: ${JSON.stringify(payload)}\n\n`;

describe("event stream", () => {
  it("reads events split across chunks, CRLF lines and a character split in two", async () => {
    const euro = new TextEncoder().encode('data: {"type":"delta","content":"€ 5"}\n');
    const rec = recorder();
    const { streamChat } = setup(sseResponse([
      "event: thinking\r\nda", "ta: {}\r\n\r\n",
      euro.slice(0, 21) as unknown as string, euro.slice(21) as unknown as string,
      'data: {"type":"complete","conversationId":"c5"}\n',
    ]));
    await streamChat({ message: "x" }, rec.callbacks);
    expect(rec.calls.map((c) => c[0])).toEqual(["thinking", "token", "complete"]);
    expect(rec.tokens()).toEqual(["€ 5"]);
    expect(rec.of("complete")[0][1]).toMatchObject({ conversationId: "c5", agents: [], usage: null, elapsedMs: null });
  });

  it("keeps the event name for later data lines and lets `type` override it", async () => {
    const rec = await run([
      "event: delta\n", 'data: {"content":"a"}\n', "\n", 'data: {"content":"b"}\n',
      'data: {"content":""}\n', 'data: {"type":"done"}\n', 'data: {"content":"late"}\n',
    ]);
    expect(rec.tokens()).toEqual(["a", "b", "late"]);
    expect(rec.of("complete")).toHaveLength(1);
  });

  it("passes only the new part of cumulative answers", async () => {
    const rec = await run(['data: {"answer":"abc"}\n', 'data: {"answer":"abcde"}\n', 'data: {"answer":"abcde"}\n']);
    expect(rec.tokens()).toEqual(["abc", "de"]);
  });

  it("ignores bare words, comments and an unterminated last line, then completes with the request id", async () => {
    const rec = await run([": keep-alive\n", "data: hello\n", "id: 4\nretry: 10\n", "data: null\n", 'data: {"type":"delta","content":"tail"}'], "c7");
    expect(rec.calls).toEqual([["complete", { conversationId: "c7" }]]);
  });

  it("dispatches the agent-session events", async () => {
    const rec = await run([
      ev("session.started", { sessionId: "s" }),
      ev("plan.created", { tools: ["query_data"], maxIterations: 6 }),
      ev("tool_start", { tool: "query_data" }),
      ev("tool.progress", { tool: "query_data", status: "completed", ok: true, elapsedMs: 12, error: "" }),
      ev("tool_complete", { tool: "query_data" }),
      ev("finding.created", { title: "Drop", severity: "high", status: "open", tool: "query_data" }),
      ev("interaction.required", { question: "Which?" }),
      ev("session.completed", {}),
    ]);
    expect(rec.calls.slice(0, -1)).toEqual([
      ["event", "session.started", { sessionId: "s" }],
      ["event", "plan.created", { tools: ["query_data"], maxIterations: 6 }],
      ["plan", { tools: ["query_data"], maxIterations: 6 }],
      ["toolStart", "query_data"],
      ["event", "tool.progress", expect.anything()],
      ["progress", { tool: "query_data", status: "completed", ok: true, elapsedMs: 12, error: "" }],
      ["toolComplete", "query_data", false],
      ["event", "finding.created", expect.anything()],
      ["finding", { title: "Drop", severity: "high", status: "open", tool: "query_data" }],
      ["event", "interaction.required", { question: "Which?" }],
      ["event", "session.completed", {}],
    ]);
    expect(rec.calls.at(-1)).toEqual(["complete", { conversationId: "" }]);
  });

  it("completes once for two completions, and never after an error", async () => {
    const twice = await run([ev("complete", { usage: { totalTokens: 1 } }), ev("complete", {})]);
    expect(twice.of("complete")).toHaveLength(1);

    const failed = await run([ev("error", { code: "AI_CREDITS_EXHAUSTED" })]);
    expect(failed.calls).toEqual([["error", "The agent returned an error", "AI_CREDITS_EXHAUSTED"]]);

    const both = await run([ev("complete", {}), ev("error", { error: "late" })]);
    expect(both.calls.map((c) => c[0])).toEqual(["complete", "error"]);
  });

  it("reports a broken stream and keeps text already passed on", async () => {
    let n = 0;
    const body = new ReadableStream<Uint8Array>({
      pull(c) {
        if (n++ === 0) c.enqueue(new TextEncoder().encode(ev("delta", { content: "part" })));
        else c.error(new Error("socket closed"));
      },
    });
    const { streamChat } = setup(new Response(body));
    const rec = recorder();
    await streamChat({ message: "x" }, rec.callbacks);
    expect(rec.calls).toEqual([["token", "part"], ["error", "socket closed", "STREAM"]]);
  });

  it("reports a cancel during the stream as ABORTED without completion", async () => {
    const controller = new AbortController();
    let pulls = 0;
    const body = new ReadableStream<Uint8Array>({
      pull(c) {
        if (pulls++ === 0) c.enqueue(new TextEncoder().encode(ev("delta", { content: "a" })));
        // then never answers: only the abort can end the read
        return new Promise(() => {});
      },
    });
    const { streamChat } = setup(new Response(body));
    const rec = recorder();
    rec.callbacks.onToken = () => controller.abort();
    await streamChat({ message: "x", signal: controller.signal }, rec.callbacks);
    expect(rec.calls).toEqual([["error", "Request cancelled", "ABORTED"]]);
  });
});

describe("a stop while a whole reply is read", () => {
  it.each([
    ["a JSON answer", 200, "application/json"],
    ["an error body", 500, "application/json"],
  ])("ends %s as ABORTED", async (_name, status, type) => {
    const controller = new AbortController();
    let pulls = 0;
    // The stop lands after the first half of the body; the rest never makes a whole document.
    const body = new ReadableStream<Uint8Array>({
      pull(c) {
        if (pulls++ === 0) return c.enqueue(new TextEncoder().encode('{"answer": "half'));
        controller.abort();
        c.close();
      },
    });
    const { streamChat } = setup(new Response(body, { status, headers: { "Content-Type": type } }));
    const rec = recorder();
    await streamChat({ message: "x", signal: controller.signal }, rec.callbacks);
    expect(rec.calls).toEqual([["error", "Request cancelled", "ABORTED"]]);
  });
});

describe("cleanAgentText", () => {
  it.each([
    ["<think>plan it</think>\nThe answer", "The answer"],
    ["<THINKING>a\nb</think>Answer", "Answer"],
    ["Answer\n<thinking>still going\nmore", "Answer"],
    ["one\n\n\n\ntwo", "one\n\ntwo"],
    ["<!--dify-deepseek-reasoning-->secret-->Visible", "Visible"],
    ["<!--DIFY-DEEPSEEK-REASONING-->Visible", "Visible"],
    ["a <!-- note --> b </think>", "a  b"],
    ['<think type="x">kept</think>', '<think type="x">kept'],
    ["", ""],
    [undefined, ""],
  ])("%j", (input, expected) => {
    expect(cleanAgentText(input)).toBe(expected);
  });
});
