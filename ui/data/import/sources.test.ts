import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeAppwrite } from "../../tests/fakes/appwrite";
import { fakeSettings } from "../../tests/fakes/settings";
import { memoryFile } from "../fixtures/testFiles";
import { importTableAsSource } from "./importTable";
import { countStoredRows } from "./storedRows";
import { listDataSources, mergeDataSources } from "./sources";
import type { IntegrationRecord, RowGroup } from "./types";

vi.mock("../../services/appwrite", async () => (await import("../../tests/fakes/appwrite")).appwriteModuleMock());
vi.mock("../../services/settings", async (real) =>
  (await import("../../tests/fakes/settings")).settingsModuleMock(real as never),
);

const groups = (entries: [string, number, string?][]) =>
  new Map<string, RowGroup>(entries.map(([key, count, syncedAt = "2026-01-02T00:00:00.000Z"]) => [key, { count, syncedAt }]));

beforeEach(() => {
  fakeAppwrite.reset();
  fakeSettings.reset();
  fakeAppwrite.signIn("u1");
  fakeAppwrite.setMembership("u1", "org-1");
});

describe("mergeDataSources", () => {
  const sage: IntegrationRecord = {
    id: "int_1",
    name: "Sage",
    type: "sage",
    enabled: false,
    ai_feed_enabled: false,
    endpoints: [
      { id: "e1", label: "Orders", dataType: "orders", lastSyncAt: "2026-01-01T00:00:00Z" },
      { id: "e2", lastSyncStatus: "error" },
      { id: "e3" },
    ],
  };

  it("lists one entry per endpoint with its own status, whatever the record's enabled flag", () => {
    const list = mergeDataSources([sage], groups([["int_1::e1", 7]]));
    expect(list.map((s) => [s.id, s.name, s.format, s.status, s.recordCount, s.aiFeedEnabled])).toEqual([
      ["src:integration:int_1:e1", "Orders", "ORDERS", "ready", 7, false],
      ["src:integration:int_1:e2", "Sage", "SAGE", "error", 0, false],
      ["src:integration:int_1:e3", "Sage", "SAGE", "pending", 0, false],
    ]);
    expect(list[0]).toMatchObject({ category: "connected", endpointId: "e1", dataType: "orders", structured: true });
  });

  it.each([
    ["enabled false", { enabled: false }, "disabled"],
    ["a failed last sync", { lastSyncStatus: "error" }, "error"],
    ["nothing wrong", {}, "ready"],
  ])("a record without endpoints and %s is %s", (_case, fields, status) => {
    const [entry] = mergeDataSources([{ id: "c1", ...fields }], new Map());
    expect(entry).toMatchObject({ id: "src:integration:c1", name: "Untitled source", format: "CUSTOM", status, category: "connected" });
  });

  it("a file entry counts its own group, else the sum of its groups, and its groups are not listed again", () => {
    const file = { id: "file_1", name: "sales", type: "csv", endpoints: [], lastSyncAt: "2026-01-03T00:00:00Z" };
    const list = mergeDataSources([file], groups([["file_1::csv_sales.csv", 200], ["file_1::csv_more.csv", 5]]));
    expect(list).toEqual([
      {
        id: "src:integration:file_1",
        name: "sales",
        category: "file",
        format: "CSV",
        structured: true,
        status: "ready",
        recordCount: 205,
        aiFeedEnabled: true,
        integrationId: "file_1",
        lastSyncedAt: "2026-01-03T00:00:00Z",
      },
    ]);
    expect(mergeDataSources([file], groups([["file_1::", 3], ["file_1::csv_sales.csv", 9]]))[0].recordCount).toBe(3);
  });

  it("rows of an integration no record names become dataset entries, in the order first met", () => {
    const list = mergeDataSources(
      [sage],
      groups([["gone::orders", 4, "2026-01-05T00:00:00.000Z"], ["int_1::e9", 2], ["int_1::e1", 1], ["lost::", 6], ["::x", 1]]),
    );
    expect(list.slice(3).map((s) => [s.id, s.name, s.category, s.format, s.recordCount, s.status])).toEqual([
      ["src:dataset:gone::orders", "orders", "dataset", "DATASET", 4, "ready"],
      ["src:dataset:int_1::e9", "e9", "dataset", "DATASET", 2, "ready"],
      ["src:dataset:lost::", "lost", "dataset", "DATASET", 6, "ready"],
    ]);
    expect(list[3].lastSyncedAt).toBe("2026-01-05T00:00:00.000Z");
  });
});

describe("listDataSources", () => {
  it("after a file import lists one file entry named after the file, with its stored rows", async () => {
    await importTableAsSource(memoryFile("sales.csv", "a,b\n1,2\n3,4\n5,6\n"), true);
    const list = await listDataSources();
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ name: "sales", category: "file", format: "CSV", status: "ready", recordCount: 3 });
  });

  it("counts only the organisation's 200 newest rows, and nothing without a workspace or a signed-in user", async () => {
    for (let i = 0; i < 210; i += 1) {
      fakeAppwrite.addDocument("integration_data", { integration_id: "x", endpoint_id: "e", organisation_id: "org-1", synced_at: `t${i}` });
    }
    fakeAppwrite.addDocument("integration_data", { integration_id: "y", endpoint_id: "e", organisation_id: "org-2" });
    const counted = await countStoredRows({ organisationId: "org-1" });
    expect([...counted]).toEqual([["x::e", { count: 200, syncedAt: "t209" }]]);
    expect(await countStoredRows({ organisationId: "" })).toEqual(new Map());

    fakeAppwrite.state.listFailure = new Error("offline");
    expect(await countStoredRows({ organisationId: "org-1" })).toEqual(new Map());
    fakeAppwrite.signOut();
    expect(await listDataSources()).toEqual([]);
  });

  it("a group's time falls back to the newest row's creation time", async () => {
    const doc = fakeAppwrite.addDocument("integration_data", { integration_id: "x", endpoint_id: "e", organisation_id: "org-1", synced_at: "" });
    expect((await countStoredRows({ organisationId: "org-1" })).get("x::e")).toEqual({ count: 1, syncedAt: doc.$createdAt });
  });
});
