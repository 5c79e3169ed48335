import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeAppwrite } from "../tests/fakes/appwrite";
import { createFakeTransport, jsonResponse, textResponse, type FakeTransport } from "../tests/fakes/transport";

const transport = vi.hoisted(() => ({ current: null as FakeTransport | null }));
vi.mock("./appwrite", async () => (await import("../tests/fakes/appwrite")).appwriteModuleMock());
vi.mock("./transport", () => ({
  serviceFetch: (url: string, init?: RequestInit) => transport.current!.fetch(url, init),
  isDesktopHost: () => false,
}));

import { API_URL, ApiError, clearAuthCache } from "./api";
import { getSetting, parseSettingValue, setSetting, settingsList, settingsUpsert } from "./settings";

let fake: FakeTransport;

beforeEach(() => {
  fakeAppwrite.reset();
  fakeAppwrite.signIn("user-1");
  clearAuthCache();
  fake = createFakeTransport();
  transport.current = fake;
});

const path = (request: { url: string }) => request.url.slice(API_URL.length);

describe("settingsList", () => {
  it.each([
    { name: "empty filter", filter: {}, want: "/settings?" },
    {
      name: "documented order whatever the object order",
      filter: { limit: 5, keyStartsWith: "ai_instruction:", settingKey: "k", organisationId: "org", userId: "u" },
      want: "/settings?userId=u&organisationId=org&settingKey=k&keyStartsWith=ai_instruction%3A&limit=5",
    },
    {
      name: "empty entries left out, values encoded",
      filter: { userId: "", organisationId: "o&rg=1", settingKey: "a b/c" },
      want: "/settings?organisationId=o%26rg%3D1&settingKey=a%20b%2Fc",
    },
  ])("queries $name", async ({ filter, want }) => {
    fake.reply(jsonResponse({ documents: [] }));
    await settingsList(filter);
    expect(path(fake.requests[0])).toBe(want);
    expect(fake.requests[0].method).toBe("GET");
  });

  it.each([
    { name: "answer with documents", reply: () => jsonResponse({ documents: [{ setting_value: "1" }] }), want: [{ setting_value: "1" }] },
    { name: "answer without documents", reply: () => jsonResponse({ total: 0 }), want: [] },
    { name: "error status", reply: () => jsonResponse({ error: "boom" }, 500), want: [] },
    { name: "unreachable service", reply: () => new TypeError("Failed to fetch"), want: [] },
  ])("non-strict: $name", async ({ reply, want }) => {
    fake.reply(reply());
    await expect(settingsList({ userId: "u" })).resolves.toEqual(want);
  });

  it("strict passes the ApiError on", async () => {
    fake.reply(jsonResponse({ error: "boom", code: "E" }, 500));
    await expect(settingsList({ userId: "u" }, true)).rejects.toMatchObject({ status: 500, message: "boom", code: "E" });
  });
});

describe("parseSettingValue", () => {
  it.each([
    { name: "no document", doc: undefined, want: "fb" },
    { name: "JSON text of an object", doc: { setting_value: '{"a":[1,2]}' }, want: { a: [1, 2] } },
    { name: 'the JSON text "null" is a stored null', doc: { setting_value: "null" }, want: null },
    { name: "JSON text of false", doc: { setting_value: "false" }, want: false },
    { name: "invalid JSON text", doc: { setting_value: "{oops" }, want: "fb" },
    { name: "empty text", doc: { setting_value: "" }, want: "fb" },
    { name: "decoded object", doc: { setting_value: { on: true } }, want: { on: true } },
    { name: "decoded false and 0 are values", doc: { setting_value: 0 }, want: 0 },
    { name: "decoded null", doc: { setting_value: null }, want: "fb" },
    { name: "absent value", doc: { other: 1 }, want: "fb" },
  ])("$name", ({ doc, want }) => {
    expect(parseSettingValue(doc, "fb")).toEqual(want);
  });
});

describe("getSetting", () => {
  it("asks for one document of the key in the scope and decodes it", async () => {
    fake.reply(jsonResponse({ documents: [{ setting_value: '{"tone":"brief"}' }, { setting_value: "ignored" }] }));
    await expect(getSetting("agent_preferences", { userId: "u 1" }, {})).resolves.toEqual({ tone: "brief" });
    expect(path(fake.requests[0])).toBe("/settings?userId=u%201&settingKey=agent_preferences&limit=1");
  });

  it.each([
    { name: "nothing stored", reply: () => jsonResponse({ documents: [] }), want: "fb" },
    { name: 'stored "null"', reply: () => jsonResponse({ documents: [{ setting_value: "null" }] }), want: null },
    { name: "unreachable service", reply: () => new TypeError("Failed to fetch"), want: "fb" },
  ])("non-strict, $name", async ({ reply, want }) => {
    fake.reply(reply());
    await expect(getSetting("k", { organisationId: "o" }, "fb")).resolves.toEqual(want);
  });

  it("strict fails with status 0 when the service is unreachable", async () => {
    fake.reply(new TypeError("Failed to fetch"));
    const error = await getSetting("k", { organisationId: "o" }, "fb", true).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 0, code: "NETWORK" });
  });
});

describe("writes", () => {
  it("settingsUpsert posts the value itself and answers the stored document", async () => {
    fake.reply(jsonResponse({ document: { $id: "s1", setting_value: '{"a":1}' } }));
    const stored = await settingsUpsert({ organisationId: "o", settingKey: "workspace_context", settingValue: { a: 1 } });
    expect(stored).toEqual({ $id: "s1", setting_value: '{"a":1}' });
    expect(fake.requests[0].method).toBe("POST");
    expect(path(fake.requests[0])).toBe("/settings");
    expect(JSON.parse(fake.requests[0].body!)).toEqual({ organisationId: "o", settingKey: "workspace_context", settingValue: { a: 1 } });
  });

  it.each([
    { scope: { userId: "u" }, body: { userId: "u", settingKey: "k", settingValue: "text" } },
    { scope: { userId: "u", organisationId: "o" }, body: { userId: "u", organisationId: "o", settingKey: "k", settingValue: "text" } },
  ])("setSetting sends the scope $scope", async ({ scope, body }) => {
    await setSetting("k", "text", scope);
    expect(JSON.parse(fake.requests[0].body!)).toEqual(body);
  });

  it.each([{}, { userId: "", organisationId: "" }])("setSetting without a scope (%o) fails with 400 and sends nothing", async (scope) => {
    const error = await setSetting("k", 1, scope).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 400, message: "A user or organisation id is required" });
    expect((error as ApiError).code).toBeUndefined();
    expect(fake.requests).toHaveLength(0);
  });

  it("setSetting passes a service failure on", async () => {
    fake.reply(textResponse("nope", 503));
    await expect(setSetting("k", 1, { userId: "u" })).rejects.toMatchObject({ status: 503, message: "Request failed (503)" });
  });
});
