import { describe, expect, it, vi } from "vitest";
import { createConversationApi, type ConversationDeps } from "./conversationApi";
import { normaliseConversation } from "./normalise";
import { setPendingChatFiles, takePendingChatFiles } from "./pendingFiles";
import { toUnixSeconds } from "./time";

describe("toUnixSeconds", () => {
  it.each([
    [1700000000000, 1700000000],
    [1700000000, 1700000000],
    [1700000000.25, 1700000000.25],
    ["1700000000500", 1700000001],
    [" 1700000000 ", 1700000000],
    ["2023-11-14T22:13:20Z", 1700000000],
    ["2023-11-14T22:13:20.600Z", 1700000001],
    ["soon", 0],
    ["", 0],
    [undefined, 0],
    [null, 0],
    [Number.NaN, 0],
    [Infinity, 0],
    [true, 0],
    [{}, 0],
  ])("%j → %j", (input, expected) => {
    expect(toUnixSeconds(input)).toBe(expected);
  });
});

describe("normaliseConversation", () => {
  it.each([
    [{ $id: "a1", title: "Sales", $createdAt: "2023-11-14T22:13:20Z" }, { id: "a1", name: "Sales", created_at: 1700000000, updated_at: 0 }],
    [{ conversation_id: 7, name: "", title: "" }, { id: "7", name: "Untitled conversation", created_at: 0, updated_at: 0 }],
    [{ id: "", $id: "b", created_at: null, createdAt: 1700000000000, updatedAt: "1700000000" }, { id: "b", name: "Untitled conversation", created_at: 1700000000, updated_at: 1700000000 }],
    [{ id: "c", created_at: "", createdAt: 1700000000, source: "velmora-agent" }, { id: "c", name: "Untitled conversation", created_at: 0, updated_at: 0, source: "velmora-agent" }],
    [null, { id: "", name: "Untitled conversation", created_at: 0, updated_at: 0 }],
  ])("%j", (input, expected) => {
    expect(normaliseConversation(input)).toEqual(expected);
  });
});

function api(routes: Record<string, (url: URL) => Response>, over: Partial<ConversationDeps> = {}) {
  const fetch = vi.fn(async (url: string, init: RequestInit) => {
    const u = new URL(url);
    const key = `${init.method ?? "GET"} ${u.pathname}`;
    const route = routes[key];
    if (!route) throw new Error(`unexpected ${key}`);
    return route(u);
  });
  const deps: ConversationDeps = {
    apiUrl: "https://api.test/api",
    databaseId: "db1",
    fetch,
    getAuthHeader: async () => ({ "X-Appwrite-JWT": "t" }),
    currentUserId: async () => "u1",
    accountId: async () => "u1",
    listLlmUserSettings: async () => [],
    ...over,
  };
  return { ...createConversationApi(deps), fetch };
}

const conv = (i: number, extra: object = {}) => ({ id: `c${i}`, name: `n${i}`, ...extra });
const STORE = "GET /api/databases/db1/collections/ai_conversations/documents";

describe("listConversations", () => {
  it("returns fewer than 50 records as they are, without asking the store", async () => {
    const a = api({ "GET /api/ai/chat/conversations": () => Response.json({ conversations: [conv(2), conv(1)] }) });
    expect((await a.listConversations("chat,velmora-agent")).map((c) => c.id)).toEqual(["c2", "c1"]);
    expect(new URL(a.fetch.mock.calls[0][0]).search).toBe("?source=chat%2Cvelmora-agent");
    expect(a.fetch).toHaveBeenCalledTimes(1);
  });

  it("merges 50 or more with the store: first position, last content, empty ids dropped", async () => {
    const service = Array.from({ length: 50 }, (_, i) => conv(i));
    let storeQuery: string[] = [];
    const a = api({
      "GET /api/ai/chat/conversations": () => Response.json({ data: service }),
      [STORE]: (u) => {
        storeQuery = u.searchParams.getAll("queries[]");
        return Response.json({ documents: [{ $id: "c3", title: "renamed" }, { $id: "new", title: "x" }, { title: "no id" }] });
      },
    });
    const list = await a.listConversations("chat,velmora-agent");
    expect(list).toHaveLength(51);
    expect(list[3]).toEqual({ id: "c3", name: "renamed", created_at: 0, updated_at: 0 });
    expect(list[50].id).toBe("new");
    expect(storeQuery.map((q) => JSON.parse(q))).toEqual([
      { method: "equal", attribute: "userId", values: ["u1"] },
      { method: "equal", attribute: "source", values: ["chat", "velmora-agent"] },
      { method: "orderDesc", attribute: "updatedAt" },
      { method: "limit", values: [500] },
    ]);
  });

  it("encodes the database id into the store's path", async () => {
    const service = Array.from({ length: 50 }, (_, i) => conv(i));
    const a = api(
      {
        "GET /api/ai/chat/conversations": () => Response.json({ data: service }),
        "GET /api/databases/db%2F..%2Fx/collections/ai_conversations/documents": () => Response.json({ documents: [{ $id: "s" }] }),
      },
      { databaseId: "db/../x" },
    );
    expect((await a.listConversations("chat")).at(-1)?.id).toBe("s");
  });

  it("keeps the service list when the store has nothing", async () => {
    const service = Array.from({ length: 50 }, (_, i) => conv(i));
    const a = api({
      "GET /api/ai/chat/conversations": () => Response.json({ data: service }),
      [STORE]: () => new Response("nope", { status: 500 }),
    });
    expect(await a.listConversations("chat")).toHaveLength(50);
  });

  it("fails with the status", async () => {
    const a = api({ "GET /api/ai/chat/conversations": () => new Response("", { status: 503 }) });
    await expect(a.listConversations("chat")).rejects.toThrow("Failed to load conversations (503)");
  });
});

describe("listStoredConversations source filter", () => {
  it.each([
    ["all", undefined],
    ["*", undefined],
    [" chat , ", ["chat"]],
    [" , ", undefined],
  ])("%j", async (filter, values) => {
    let queries: unknown[] = [];
    const a = api({ [STORE]: (u) => { queries = u.searchParams.getAll("queries[]").map((q) => JSON.parse(q)); return Response.json({}); } });
    expect(await a.listStoredConversations(filter)).toEqual([]);
    const source = queries.find((q) => (q as { attribute?: string }).attribute === "source") as { values: string[] } | undefined;
    expect(source?.values).toEqual(values);
  });

  it("makes no request without a signed-in user", async () => {
    const a = api({}, { currentUserId: async () => "" });
    expect(await a.listStoredConversations("chat")).toEqual([]);
    expect(a.fetch).not.toHaveBeenCalled();
  });
});

describe("loadConversationMessages", () => {
  it("turns exchanges into user and assistant messages", async () => {
    const a = api({
      "GET /api/ai/chat/messages": () => Response.json({
        messages: [
          {
            query: "Top region?", answer: "North",
            sources: ["sales.csv", { name: "CRM", url: "https://crm.test" }],
            usage: '{"totalTokens":40,"elapsedMs":1200}',
            richResponse: JSON.stringify({ title: "T", interaction: { question: "More?" } }),
          },
          { query: "only a question" },
          { answer: "broken fields", usage: "{not json", richResponse: "nope" },
          {},
        ],
      }),
    });
    const messages = await a.loadConversationMessages("c 1");
    expect(new URL(a.fetch.mock.calls[0][0]).searchParams.get("conversationId")).toBe("c 1");
    expect(messages).toEqual([
      { role: "user", content: "Top region?" },
      {
        role: "assistant", content: "North",
        sources: [{ name: "sales.csv" }, { name: "CRM", url: "https://crm.test" }],
        usage: { totalTokens: 40, elapsedMs: 1200 }, elapsedMs: 1200,
        richResponse: { title: "T", interaction: { question: "More?" } }, interaction: { question: "More?" },
      },
      { role: "user", content: "only a question" },
      { role: "assistant", content: "broken fields", sources: [], usage: null, elapsedMs: null, richResponse: null, interaction: null },
    ]);
  });

  it("fails with the status", async () => {
    const a = api({ "GET /api/ai/chat/messages": () => new Response("", { status: 404 }) });
    await expect(a.loadConversationMessages("x")).rejects.toThrow("Failed to load messages (404)");
  });
});

describe("delete and rename", () => {
  it("calls the paths with the id encoded and fails with the status", async () => {
    let renamed: unknown;
    const a = api({
      "DELETE /api/ai/chat/conversations/a%2Fb": () => new Response(null, { status: 204 }),
      "POST /api/ai/chat/conversations/a%2Fb/name": () => new Response(null, { status: 200 }),
    });
    await a.deleteConversation("a/b");
    await a.renameConversation("a/b", "Q3 review");
    renamed = JSON.parse(a.fetch.mock.calls[1][1].body as string);
    expect(renamed).toEqual({ name: "Q3 review" });
    expect(a.fetch.mock.calls[1][1].headers).toEqual({ "Content-Type": "application/json", "X-Appwrite-JWT": "t" });

    const failing = api({
      "DELETE /api/ai/chat/conversations/x": () => new Response(null, { status: 403 }),
      "POST /api/ai/chat/conversations/x/name": () => new Response(null, { status: 400 }),
    });
    await expect(failing.deleteConversation("x")).rejects.toThrow("Failed to delete conversation (403)");
    await expect(failing.renameConversation("x", "n")).rejects.toThrow("Failed to rename conversation (400)");
  });
});

describe("getLlmUserSettings", () => {
  it.each([
    ["no document", [], { userId: "u1" }],
    ["snake-case fallbacks", [{ datasetId: "", dataset_id: "d1", api_key: "k", name: "Ana", max_documents: 5 }],
      { userId: "u1", datasetId: "d1", apiKey: "k", name: "Ana", maxDocuments: 5 }],
    ["oldest key name", [{ datasetId: "d", difyApiKey: "old" }], { userId: "u1", datasetId: "d", apiKey: "old" }],
  ])("%s", async (_n, docs, expected) => {
    const a = api({}, { listLlmUserSettings: async () => docs });
    expect(JSON.parse(JSON.stringify(await a.getLlmUserSettings()))).toEqual(expected);
  });

  it("gives nothing when not signed in", async () => {
    const a = api({}, { accountId: () => Promise.reject(new Error("401")) });
    expect(await a.getLlmUserSettings()).toBeUndefined();
  });
});

it("hands pending files over once", () => {
  const file = new File(["a"], "a.csv");
  setPendingChatFiles([file]);
  expect(takePendingChatFiles()).toEqual([file]);
  expect(takePendingChatFiles()).toEqual([]);
});
