import { afterEach, describe, expect, it, vi } from "vitest";
import { createFakeTransport, jsonResponse } from "../tests/fakes/transport";
import { appwriteAccount, appwriteDatabases, parseRetryAfter, Query, retryAfterSeconds } from "./appwrite";
import { BAAS_ENDPOINT, BAAS_PROJECT_ID, DATABASE_ID } from "./config";

afterEach(() => {
  localStorage.clear();
  vi.unstubAllGlobals();
});

describe("the shared Appwrite client", () => {
  it("asks for the session in a header, keeps it in local storage and sends it back", async () => {
    const web = createFakeTransport();
    vi.stubGlobal("fetch", web.fetch);
    web.reply(
      jsonResponse({ $id: "s1", userId: "u1" }, 201, { "X-Fallback-Cookies": '{"a_session_x":"secret"}' }),
      jsonResponse({ $id: "u1", email: "u1@example.test", name: "U" }),
    );

    await appwriteAccount.createEmailPasswordSession({ email: "u1@example.test", password: "long enough" });
    const [signIn] = web.requests;
    expect(signIn.url).toBe(`${BAAS_ENDPOINT}/account/sessions/email`);
    expect(signIn.headers["x-appwrite-project"]).toBe(BAAS_PROJECT_ID);
    expect(signIn.headers["x-fallback-cookies"]).toBe("1");
    expect(localStorage.getItem("cookieFallback")).toBe('{"a_session_x":"secret"}');

    await appwriteAccount.get();
    expect(web.requests[1].headers["x-fallback-cookies"]).toBe('{"a_session_x":"secret"}');
  });

  it("lists documents in the one database, with queries as JSON texts", async () => {
    const web = createFakeTransport(() => jsonResponse({ total: 0, documents: [] }));
    vi.stubGlobal("fetch", web.fetch);
    await appwriteDatabases.listDocuments({
      databaseId: DATABASE_ID,
      collectionId: "user_organisations",
      queries: [Query.equal("user_id", "u1"), Query.limit(1)],
    });
    const url = new URL(web.requests[0].url);
    expect(url.pathname).toBe(`/v1/databases/${DATABASE_ID}/collections/user_organisations/documents`);
    expect([url.searchParams.get("queries[0]"), url.searchParams.get("queries[1]")].map((q) => JSON.parse(q!))).toEqual([
      { method: "equal", attribute: "user_id", values: ["u1"] },
      { method: "limit", values: [1] },
    ]);
  });
});

describe("rate-limited answers", () => {
  it("keep the wait the backend named, and leave fetch as it was", async () => {
    const web = createFakeTransport();
    vi.stubGlobal("fetch", web.fetch);
    web.reply(
      jsonResponse({ message: "Too many sign-in attempts", code: 429, type: "general_rate_limit_exceeded" }, 429, {
        "Retry-After": "42",
      }),
      jsonResponse({ message: "Invalid credentials", code: 401 }, 401),
    );
    const limited = await appwriteAccount.createEmailPasswordSession({ email: "a@b.c", password: "x" }).catch((e) => e);
    expect(limited.code).toBe(429);
    expect(retryAfterSeconds(limited)).toBe(42);
    expect(globalThis.fetch).toBe(web.fetch);
    const refused = await appwriteAccount.createEmailPasswordSession({ email: "a@b.c", password: "x" }).catch((e) => e);
    expect(refused.code).toBe(401);
    expect(retryAfterSeconds(refused)).toBeUndefined();
  });

  it.each([
    ["30", 30],
    [" 0 ", 0],
    ["Wed, 21 Oct 2026 07:28:30 GMT", 30],
    ["Wed, 21 Oct 2026 07:27:00 GMT", 0],
    ["soon", undefined],
    [null, undefined],
  ])("Retry-After %j reads as %j seconds", (value, want) => {
    expect(parseRetryAfter(value, Date.parse("2026-10-21T07:28:00Z"))).toBe(want);
  });
});
