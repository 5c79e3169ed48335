import { describe, expect, it } from "vitest";
import type { IntegrationRecord } from "../import/types";
import { createRegistryQueue, NOT_LOADED_MESSAGE } from "./registryQueue";
import {
  applyFetch,
  applyKnowledgeSync,
  cardLine,
  endpointChip,
  grantTypeOf,
  newIntegrationRecord,
  placeRecord,
  savedRecord,
  shortRandomId,
  testResultText,
} from "./integrationRules";

const NOW = "2026-02-01T12:00:00.000Z";
const record = (fields: Partial<IntegrationRecord> = {}): IntegrationRecord => ({
  id: "int1",
  name: "Sage",
  type: "sage",
  endpoints: [
    { id: "e1", label: "Orders", method: "GET" },
    { id: "e2", dataUrl: "https://x.example/i", method: "POST", lastSyncAt: "old", lastSyncStatus: "success" },
    { id: "e3", method: "GET", lastSyncMessage: "keep" },
  ],
  ...fields,
});

describe("integration records", () => {
  it("new records and ids have the stored shape", () => {
    expect(shortRandomId()).toMatch(/^[0-9a-z]{8}$/);
    const fresh = newIntegrationRecord();
    expect(fresh).toMatchObject({ type: "custom", grantType: "client_credentials", enabled: true, push_to_knowledge: true, ai_feed_enabled: true });
    expect(fresh.endpoints).toEqual([{ id: expect.stringMatching(/^[0-9a-z]{8}$/), label: "", dataUrl: "", method: "POST", headers: [], dataType: "", responsePath: "data" }]);
  });

  it.each([
    ["sage", "password"],
    ["sap", "client_credentials"],
    ["google_sheets", "client_credentials"],
    ["custom", "client_credentials"],
  ])("choosing %s sets the grant %s", (type, grant) => {
    expect(grantTypeOf(type)).toBe(grant);
  });

  it("saving trims the name and drops endpoints without label and URL, keeping other values as typed", () => {
    const saved = savedRecord(record({ name: "  Sage  ", clientSecret: " s3cret ", endpoints: [{ id: "a", label: " ", dataUrl: "" }, { id: "b", label: "", dataUrl: " https://x " }] }));
    expect(saved.name).toBe("Sage");
    expect(saved.clientSecret).toBe(" s3cret ");
    expect(saved.endpoints!.map((e) => e.id)).toEqual(["b"]);
  });

  it("a listed record is replaced in place, a new one goes at the end", () => {
    const list = [record({ id: "a" }), record({ id: "b" })];
    expect(placeRecord(list, record({ id: "a", name: "A2" }))).toMatchObject({ replaced: true, list: [{ id: "a", name: "A2" }, { id: "b" }] });
    expect(placeRecord(list, record({ id: "c" })).list.map((r) => r.id)).toEqual(["a", "b", "c"]);
  });
});

describe("result lines", () => {
  it.each([
    [{ results: [] }, "Connection verified."],
    [null, "Connection verified."],
    [{ results: [{ endpoint: "Orders", rows: 5, elapsedMs: 120 }, { endpoint: "Items", rows: 0, elapsedMs: 9 }] }, "Connection verified — Orders: 5 sample rows, 120ms · Items: 0 sample rows, 9ms"],
  ])("test %j reads %j", (answer, text) => {
    expect(testResultText(answer)).toEqual({ ok: true, text });
  });

  it("a fetch updates only the endpoints it has results for, and reports the failed ones", () => {
    const answer = { syncedAt: NOW, results: [{ endpointId: "e1", ok: true, stored: 7 }, { endpointId: "e2", ok: false, error: "timeout" }] };
    const { record: next, ok, text } = applyFetch(record(), answer, "later");
    expect(ok).toBe(false);
    expect(text).toBe("Fetched and stored 7 record(s); 1 endpoint(s) failed: timeout");
    expect(next).toMatchObject({ lastSyncAt: NOW, lastSyncStatus: "error" });
    expect(next.endpoints).toEqual([
      { id: "e1", label: "Orders", method: "GET", lastSyncAt: NOW, lastSyncStatus: "success", lastSyncMessage: "Stored 7 records" },
      { id: "e2", dataUrl: "https://x.example/i", method: "POST", lastSyncAt: NOW, lastSyncStatus: "error", lastSyncMessage: "timeout" },
      { id: "e3", method: "GET", lastSyncMessage: "keep" },
    ]);
  });

  it("a fetch without syncedAt stamps the record now and leaves its endpoints without a time", () => {
    const { record: next, ok, text } = applyFetch(record(), { results: [{ endpointId: "e2", ok: true }] }, NOW);
    expect([ok, text]).toEqual([true, "Fetched and stored 0 record(s)."]);
    expect(next.lastSyncAt).toBe(NOW);
    expect(next.endpoints![1]).not.toHaveProperty("lastSyncAt");
  });

  it.each([
    [{ created: 8, failed: 2 }, false, "Synced 8/10 records to the knowledge base, 2 failed.", "2 of 10 failed", "Synced 8/10 records to knowledge; 2 failed"],
    [{ created: 5, total: 5 }, true, "Synced 5/5 records to the knowledge base.", undefined, "Synced 5/5 records to knowledge; 0 failed"],
  ])("knowledge sync %j", (answer, ok, text, message, summary) => {
    const result = applyKnowledgeSync(record({ lastKbSyncMessage: "1 of 3 failed" }), answer, NOW);
    expect(result).toMatchObject({ ok, text, summary });
    expect(result.record.lastKbSyncMessage).toBe(message);
    expect(result.record).toMatchObject({ lastKbSyncAt: NOW, lastKbSyncStatus: ok ? "success" : "error" });
  });

  it("the card prefers the knowledge sync's time and shows text that is not a time as it is", () => {
    expect(cardLine(record({ endpoints: [], type: "csv" }))).toBe("csv · No endpoints · last synced never");
    const line = cardLine(record({ lastSyncAt: "2026-03-01T00:00:00Z", lastKbSyncAt: "2026-02-01T00:00:00Z" }));
    expect(line).toBe(`sage · 3 endpoints · last synced ${new Date("2026-02-01T00:00:00Z").toLocaleString()}`);
    expect(cardLine(record({ endpoints: [{ id: "x" }], lastSyncAt: "yesterday" }))).toBe("sage · 1 endpoint · last synced yesterday");
    expect(endpointChip({ id: "x", method: "GET" })).toBe("endpoint · GET");
  });
});

describe("registry queue", () => {
  function store(initial: IntegrationRecord[], readFails = false) {
    const state = { list: initial, readFails, writes: [] as IntegrationRecord[][] };
    const queue = createRegistryQueue({
      read: async () => {
        await Promise.resolve();
        if (state.readFails) throw new Error("Cannot reach the Velmora API.");
        return state.list;
      },
      write: async (list) => {
        await new Promise((resolve) => setTimeout(resolve, 5));
        state.list = list;
        state.writes.push(list);
      },
    });
    return { state, queue };
  }

  it("two overlapping actions keep both changes", async () => {
    const { state, queue } = store([record({ id: "a", enabled: true }), record({ id: "b", enabled: true })]);
    await queue.load();
    await Promise.all([
      queue.update((fresh) => fresh.map((r) => (r.id === "a" ? { ...r, enabled: false } : r))),
      queue.update((fresh) => fresh.filter((r) => r.id !== "b")),
    ]);
    expect(state.list).toEqual([record({ id: "a", enabled: false })]);
  });

  it("each change starts from the stored list, so another writer's record stays", async () => {
    const { state, queue } = store([record({ id: "a" })]);
    await queue.load();
    state.list = [record({ id: "file_1", type: "csv" }), ...state.list];
    await queue.update((fresh) => [...fresh, record({ id: "new" })]);
    expect(state.list.map((r) => r.id)).toEqual(["file_1", "a", "new"]);
  });

  it("writes nothing until a load succeeded, and nothing after a failed one", async () => {
    const { state, queue } = store([record({ id: "a" })], true);
    await expect(queue.update((fresh) => fresh)).rejects.toThrow(NOT_LOADED_MESSAGE);
    await expect(queue.load()).rejects.toThrow("Cannot reach the Velmora API.");
    await expect(queue.update(() => [])).rejects.toThrow(NOT_LOADED_MESSAGE);
    expect(state.writes).toEqual([]);

    state.readFails = false;
    await queue.load();
    state.readFails = true;
    // A change whose fresh read fails writes nothing either.
    await expect(queue.update(() => [])).rejects.toThrow("Cannot reach the Velmora API.");
    expect(state.writes).toEqual([]);
  });
});
