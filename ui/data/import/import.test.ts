import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeAppwrite, FakeAppwriteError } from "../../tests/fakes/appwrite";
import { fakeSettings } from "../../tests/fakes/settings";
import { memoryFile, workbookFixture } from "../fixtures/testFiles";
import { importTableAsSource } from "./importTable";
import { loadIntegrationRegistry } from "./registry";
import { isRateLimited, storeRowWithRetry } from "./storedRows";
import type { IntegrationDataRow } from "./types";

vi.mock("../../services/appwrite", async () => (await import("../../tests/fakes/appwrite")).appwriteModuleMock());
vi.mock("../../services/settings", async (real) =>
  (await import("../../tests/fakes/settings")).settingsModuleMock(real as never),
);

const ME = { userId: "u1", organisationId: "org-1" };
const csv = (rows: number, header = "region,revenue") =>
  memoryFile("sales.csv", [header, ...Array.from({ length: rows }, (_, i) => `R${i},${i * 10}`)].join("\n"));
const rows = () => fakeAppwrite.documents("integration_data");
const registryOf = () => fakeSettings.value("integrations_config", ME) as Record<string, unknown>[];

beforeEach(() => {
  fakeAppwrite.reset();
  fakeSettings.reset();
  fakeAppwrite.signIn("u1");
  fakeAppwrite.setMembership("u1", "org-1");
});

afterEach(() => {
  vi.useRealTimers();
});

describe("the registry lookup", () => {
  // What the first query (user and organisation) and the second (user alone) answer.
  it.each([
    ["a list for user and organisation wins", [{ id: "a" }], [{ id: "b" }], ["a"], 1],
    ["the text [] is an empty registry at once", "[]", [{ id: "b" }], [], 1],
    ["text that does not parse moves on", "{oops", '[{"id":"b"}]', ["b"], 2],
    ["a value that is not a list moves on", { id: "a" }, [{ id: "b" }], ["b"], 2],
    ["no record moves on", undefined, [{ id: "b" }], ["b"], 2],
    ["nothing stored is empty", undefined, undefined, [], 2],
  ])("%s", async (_case, first, second, want, queries) => {
    const answer = (value: unknown) => (value === undefined ? [] : [{ setting_value: value }]);
    fakeSettings.settingsList.mockResolvedValueOnce(answer(first)).mockResolvedValueOnce(answer(second));
    expect((await loadIntegrationRegistry(ME)).map((r) => r.id)).toEqual(want);
    expect(fakeSettings.settingsList).toHaveBeenCalledTimes(queries);
    expect(fakeSettings.settingsList.mock.calls[0][0]).toEqual({ ...ME, settingKey: "integrations_config", limit: 1 });
    if (queries === 2) expect(fakeSettings.settingsList.mock.calls[1][0]).toEqual({ userId: "u1", settingKey: "integrations_config", limit: 1 });
  });

  it("leaves the organisation out of the first query while the user has none", async () => {
    await loadIntegrationRegistry({ userId: "u1", organisationId: "" });
    expect(fakeSettings.settingsList.mock.calls[0][0]).toEqual({ userId: "u1", organisationId: undefined, settingKey: "integrations_config", limit: 1 });
  });
});

describe("importTableAsSource", () => {
  it("writes the entry first, keeping other records whole, then the rows in table order", async () => {
    const other = { id: "int_1", name: "Sage", type: "sage", endpoints: [{ id: "e1", headers: [] }], vendorField: { x: 1 } };
    fakeSettings.put("integrations_config", [other], ME);
    const result = await importTableAsSource(csv(4), true);

    const registry = registryOf();
    expect(registry).toHaveLength(2);
    expect(registry[1]).toEqual(other);
    expect(registry[0]).toMatchObject({
      id: result.integrationId,
      name: "sales",
      type: "csv",
      grantType: "client_credentials",
      clientSecret: "",
      endpoints: [],
      enabled: true,
      ai_feed_enabled: true,
      push_to_knowledge: false,
      lastSyncStatus: "success",
    });
    expect(result.integrationId).toMatch(/^file_[0-9a-f]{20}$/);
    expect(result).toMatchObject({ sourceName: "sales", rowCount: 4, storedRows: 4, headers: ["region", "revenue"] });

    const fourth = rows()[3];
    expect(fourth).toMatchObject({
      integration_id: result.integrationId,
      endpoint_id: "csv_sales.csv",
      source_type: "csv",
      data_type: "sales",
      organisation_id: "org-1",
      label: "sales - Row 4",
    });
    expect(fourth.record_key).toMatch(/^csv_sales\.csv_row_3_\d{13}$/);
    expect(fourth.synced_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(JSON.parse(fourth.raw_data as string)).toEqual({ region: "R3", revenue: "30", _rowIndex: 3, _totalRows: 4 });
    // The registry went out before the first row.
    expect(fakeSettings.settingsUpsert.mock.invocationCallOrder[0]).toBeLessThan(
      fakeAppwrite.databases.createDocument.mock.invocationCallOrder[0],
    );
  });

  it.each([
    [300, 300, false],
    [301, 300, true],
  ])("%i data rows store %i rows, summary %s", async (total, stored, summary) => {
    const result = await importTableAsSource(csv(total), false);
    expect(result).toMatchObject({ rowCount: total, storedRows: stored });
    expect(rows()).toHaveLength(stored + (summary ? 1 : 0));
    if (!summary) return;
    const last = rows().at(-1)!;
    expect(last.label).toBe("sales - Summary (301 total rows)");
    expect(last.record_key).toMatch(/^csv_sales\.csv_summary_\d{13}$/);
    expect(last.raw_data).toBe(
      JSON.stringify({
        headers: ["region", "revenue"],
        totalRows: 301,
        storedRows: 300,
        truncated: true,
        note: "Truncated. Showing 300 of 301 rows.",
      }),
    );
  });

  it("a header named like a bookkeeping field is overwritten by it", async () => {
    await importTableAsSource(memoryFile("t.csv", "_rowIndex,a\nx,1\n"), true);
    expect(JSON.parse(rows()[0].raw_data as string)).toEqual({ _rowIndex: 0, a: "1", _totalRows: 1 });
  });

  it("names a workbook's rows after its type and full file name", async () => {
    const book = workbookFixture("sales.xlsx");
    await importTableAsSource({ ...book, name: "Q1.XLSX" }, true, true);
    expect(registryOf()[0]).toMatchObject({ type: "excel", name: "Q1", push_to_knowledge: true });
    expect(rows()[0]).toMatchObject({ endpoint_id: "excel_Q1.XLSX", source_type: "excel" });
  });

  it.each([
    ["a file that is not a table", () => memoryFile("notes.pdf", "x"), () => {}, "Only CSV and Excel files can be imported as data sources."],
    ["nobody signed in", () => csv(1), () => fakeAppwrite.signOut(), "You need to be signed in to upload data."],
    ["no workspace", () => csv(1), () => fakeAppwrite.setMembership("u1", ""), "Your workspace is not ready yet. Finish onboarding first."],
    ["an empty file", () => memoryFile("e.csv", ""), () => {}, "The file has no header row."],
    ["headers only", () => memoryFile("h.csv", "a,b\n"), () => {}, "The file has no data rows."],
  ])("%s fails with its message and writes nothing", async (_case, file, arrange, message) => {
    arrange();
    await expect(importTableAsSource(file(), true)).rejects.toThrow(message);
    expect(fakeSettings.settingsUpsert).not.toHaveBeenCalled();
    expect(rows()).toHaveLength(0);
  });

  it("does not replace a registry it could not read", async () => {
    fakeSettings.put("integrations_config", [{ id: "keep" }], ME);
    fakeSettings.state.failReads = new Error("Cannot reach the Velmora API.");
    await expect(importTableAsSource(csv(1), true)).rejects.toThrow("Cannot reach the Velmora API.");
    expect(fakeSettings.settingsUpsert).not.toHaveBeenCalled();
    expect(rows()).toHaveLength(0);
  });

});

describe("the import's row writes", () => {
  /** Holds each document write until the test lets it finish, in whatever order it picks. */
  function heldWrites() {
    const real = fakeAppwrite.databases.createDocument.getMockImplementation()!;
    const held: { index: number; finish(error?: Error): void }[] = [];
    fakeAppwrite.databases.createDocument.mockImplementation(
      (params) =>
        new Promise((resolve, reject) => {
          const raw = JSON.parse(String((params.data as { raw_data?: string }).raw_data ?? "{}"));
          held.push({ index: raw._rowIndex ?? -1, finish: (error) => (error ? reject(error) : resolve(real(params))) });
        }),
    );
    const settle = () => vi.waitFor(() => undefined).then(() => new Promise((r) => setTimeout(r, 0)));
    const take = (index: number) => held.splice(held.findIndex((w) => w.index === index), 1)[0];
    return { held, settle, take, restore: () => fakeAppwrite.databases.createDocument.mockImplementation(real) };
  }
  const storedIndexes = () => rows().map((r) => JSON.parse(r.raw_data as string)._rowIndex).sort((a, b) => a - b);

  it("starts rows in table order, a few at a time, and the summary after all of them", async () => {
    const writes = heldWrites();
    const done = importTableAsSource(csv(320), true);
    await writes.settle();
    expect(writes.held.map((w) => w.index)).toEqual([0, 1, 2, 3, 4, 5]);
    writes.restore();
    for (const write of writes.held.splice(0)) write.finish();
    await done;
    const started = fakeAppwrite.databases.createDocument.mock.calls.map((c) => JSON.parse(String((c[0].data as { raw_data?: string }).raw_data))._rowIndex);
    expect(started).toEqual([...Array.from({ length: 300 }, (_, i) => i), undefined]);
    expect(rows().at(-1)!.label).toBe("sales - Summary (320 total rows)");
  });

  it("a failing row ends the import with its error once the others settle; rows before it stay, no summary", async () => {
    const writes = heldWrites();
    const done = importTableAsSource(csv(400), true).catch((e: unknown) => e);
    await writes.settle();
    writes.take(0).finish();
    writes.take(1).finish();
    await writes.settle();
    writes.take(3).finish(new FakeAppwriteError("Server error", 500));
    await writes.settle();
    // Nothing new starts after the failure; the earlier row 2 fails too, and its error is the one told.
    expect(writes.held.map((w) => w.index).sort()).toEqual([2, 4, 5, 6, 7]);
    writes.take(5).finish();
    writes.take(2).finish(new FakeAppwriteError("Document invalid", 400));
    writes.take(4).finish();
    writes.take(6).finish();
    writes.take(7).finish();
    expect(await done).toMatchObject({ message: "Document invalid", code: 400 });
    expect(registryOf()).toHaveLength(1);
    expect(storedIndexes()).toEqual([0, 1, 4, 5, 6, 7]);
    expect(rows().some((r) => String(r.label).includes("Summary"))).toBe(false);
  });

  it("starts nothing new while a row waits out a rate limit, then goes on", async () => {
    vi.useFakeTimers();
    let limited = 1;
    fakeAppwrite.state.createFailure = (_c, data) =>
      JSON.parse(String(data.raw_data))._rowIndex === 2 && limited-- > 0 ? new FakeAppwriteError("Rate limit", 429) : undefined;
    const done = importTableAsSource(csv(40), true);
    await vi.advanceTimersByTimeAsync(1000);
    // Rows 0 to 5 were started and all but row 2 stored; no others until row 2's wait is over.
    expect(fakeAppwrite.databases.createDocument).toHaveBeenCalledTimes(6);
    await vi.advanceTimersByTimeAsync(63_900);
    expect(fakeAppwrite.databases.createDocument).toHaveBeenCalledTimes(6);
    await vi.advanceTimersByTimeAsync(5_000);
    await done;
    expect(storedIndexes()).toEqual(Array.from({ length: 40 }, (_, i) => i));
  });
});

describe("storeRowWithRetry", () => {
  const attributes = { integration_id: "file_1", endpoint_id: "csv_a.csv" } as IntegrationDataRow;

  it.each([
    [new FakeAppwriteError("Too many requests", 429), true],
    [new Error("Rate Limit exceeded for this project"), true],
    [Object.assign(new Error("Server error"), { code: 500 }), false],
    [{ code: "429" }, true],
    [null, false],
  ])("isRateLimited(%o) is %s", (error, want) => {
    expect(isRateLimited(error)).toBe(want);
  });

  it("waits 65 to 70 seconds between rate-limited attempts and stores on a later one", async () => {
    vi.useFakeTimers();
    vi.spyOn(Math, "random").mockReturnValue(0.9999);
    let failures = 2;
    fakeAppwrite.state.createFailure = () => (failures-- > 0 ? new FakeAppwriteError("Rate limit", 429) : undefined);
    const done = storeRowWithRetry(attributes);
    await vi.advanceTimersByTimeAsync(69_998);
    expect(fakeAppwrite.databases.createDocument).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fakeAppwrite.databases.createDocument).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(69_999);
    await done;
    expect(rows()).toHaveLength(1);
  });

  it("gives up after the sixth attempt with the last error, and at once on other errors", async () => {
    vi.useFakeTimers();
    vi.spyOn(Math, "random").mockReturnValue(0);
    fakeAppwrite.state.createFailure = () => new FakeAppwriteError("Rate limit", 429);
    const limited = storeRowWithRetry(attributes).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(5 * 65_000);
    expect(await limited).toMatchObject({ code: 429 });
    expect(fakeAppwrite.databases.createDocument).toHaveBeenCalledTimes(6);

    fakeAppwrite.databases.createDocument.mockClear();
    fakeAppwrite.state.createFailure = () => new FakeAppwriteError("Invalid document structure", 400);
    await expect(storeRowWithRetry(attributes)).rejects.toThrow("Invalid document structure");
    expect(fakeAppwrite.databases.createDocument).toHaveBeenCalledTimes(1);
  });
});
