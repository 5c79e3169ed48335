import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeAppwrite } from "../tests/fakes/appwrite";
import { createFakeTransport, jsonResponse, textResponse, type FakeTransport } from "../tests/fakes/transport";

const transport = vi.hoisted(() => ({ current: null as FakeTransport | null }));
vi.mock("./appwrite", async () => (await import("../tests/fakes/appwrite")).appwriteModuleMock());
vi.mock("./transport", () => ({
  serviceFetch: (url: string, init?: RequestInit) => transport.current!.fetch(url, init),
  isDesktopHost: () => false,
}));

import { API_URL, ApiError, apiDelete, apiGet, apiPost, apiPut, apiRequest, clearAuthCache, getAuthHeader } from "./api";

let fake: FakeTransport;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-01T10:00:00Z"));
  fakeAppwrite.reset();
  fakeAppwrite.signIn("user-1");
  clearAuthCache();
  fake = createFakeTransport();
  transport.current = fake;
});

afterEach(() => {
  vi.useRealTimers();
});

async function failure(promise: Promise<unknown>): Promise<ApiError> {
  const error = await promise.then(
    () => null,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(ApiError);
  return error as ApiError;
}

describe("apiRequest headers and options", () => {
  it.each([
    {
      name: "defaults on a GET",
      options: { method: "GET" } as RequestInit,
      want: { "content-type": "application/json", "x-appwrite-jwt": "jwt-1" },
    },
    {
      name: "caller's Content-Type replaces the default, whatever its spelling",
      options: { method: "POST", body: "a,b", headers: { "content-type": "text/csv" } },
      want: { "content-type": "text/csv", "x-appwrite-jwt": "jwt-1" },
    },
    {
      name: "caller's headers come last, even over the token",
      options: { method: "PUT", headers: new Headers({ "X-Appwrite-JWT": "mine", "X-Extra": "1" }) },
      want: { "content-type": "application/json", "x-appwrite-jwt": "mine", "x-extra": "1" },
    },
  ])("$name", async ({ options, want }) => {
    await apiRequest("/settings?userId=u", options);
    const [sent] = fake.requests;
    expect(sent.url).toBe(`${API_URL}/settings?userId=u`);
    expect(sent.headers).toEqual(want);
    expect(sent.init.credentials).toBe("include");
  });

  it("includes cookies whatever credentials the caller gave", async () => {
    await apiRequest("/reports", { method: "GET", credentials: "omit" });
    expect(fake.requests[0].init.credentials).toBe("include");
  });

  it("sends without a token when none can be had", async () => {
    fakeAppwrite.signOut();
    await apiGet("/reports");
    expect(fake.requests[0].headers).toEqual({ "content-type": "application/json" });
  });

  it.each([
    { name: "apiGet", call: () => apiGet("/a"), method: "GET", body: undefined },
    { name: "apiDelete", call: () => apiDelete("/a"), method: "DELETE", body: undefined },
    { name: "apiPost with a body", call: () => apiPost("/a", { n: 1, s: "x" }), method: "POST", body: '{"n":1,"s":"x"}' },
    { name: "apiPost without a body", call: () => apiPost("/a"), method: "POST", body: undefined },
    { name: "apiPut with a body", call: () => apiPut("/a", [1, 2]), method: "PUT", body: "[1,2]" },
  ])("$name sends $method", async ({ call, method, body }) => {
    await call();
    expect(fake.requests[0].method).toBe(method);
    expect(fake.requests[0].init.body).toBe(body);
  });
});

describe("apiRequest answers", () => {
  it.each([
    { name: "204 is null", reply: () => textResponse(null, 204), want: null },
    { name: "200 with an empty body is {}", reply: () => textResponse("", 200), want: {} },
    { name: "201 with a body that is not JSON is {}", reply: () => textResponse("created", 201), want: {} },
    { name: "200 with JSON is the parsed body", reply: () => jsonResponse({ documents: [{ a: 1 }] }), want: { documents: [{ a: 1 }] } },
  ])("$name", async ({ reply, want }) => {
    fake.reply(reply());
    await expect(apiRequest("/x", { method: "DELETE" })).resolves.toEqual(want);
  });

  it.each([
    { name: "error text and code", reply: () => jsonResponse({ error: "Bad key", code: "BAD_KEY" }, 400), message: "Bad key", status: 400, code: "BAD_KEY" },
    { name: "error wins over message", reply: () => jsonResponse({ error: "E", message: "M" }, 409), message: "E", status: 409, code: undefined },
    { name: "message and code without error", reply: () => jsonResponse({ message: "Slow down", code: "RATE_LIMITED" }, 429), message: "Slow down", status: 429, code: "RATE_LIMITED" },
    { name: "body that is not JSON", reply: () => textResponse("<html>Bad gateway</html>", 502), message: "Request failed (502)", status: 502, code: undefined },
    { name: "JSON without a text", reply: () => jsonResponse({ detail: 1 }, 500), message: "Request failed (500)", status: 500, code: undefined },
  ])("fails with ApiError: $name", async ({ reply, message, status, code }) => {
    fake.reply(reply());
    const error = await failure(apiGet("/x"));
    expect(error.message).toBe(message);
    expect(error.status).toBe(status);
    expect(error.code).toBe(code);
  });

  it.each([
    { name: "no answer at all", reply: () => new TypeError("Failed to fetch") },
    {
      name: "a 200 whose body breaks off while read",
      reply: () =>
        new Response(
          new ReadableStream({
            start(controller) {
              controller.enqueue(new TextEncoder().encode('{"documents":['));
              controller.error(new TypeError("network connection was lost"));
            },
          }),
          { status: 200 },
        ),
    },
  ])("turns $name into status 0, code NETWORK", async ({ reply }) => {
    fake.reply(reply());
    const error = await failure(apiPost("/x", {}));
    expect(error).toMatchObject({
      status: 0,
      code: "NETWORK",
      message: "Cannot reach the Velmora API. Check your connection or the API CORS allowlist.",
    });
  });
});

describe("401 and the token cache", () => {
  it("retries a 401 once with a forced new token, even when the cached one is young", async () => {
    await apiGet("/warm");
    fake.reply(jsonResponse({ error: "expired" }, 401), jsonResponse({ ok: true }));
    await expect(apiGet("/x")).resolves.toEqual({ ok: true });
    expect(fake.requests.map((r) => r.headers["x-appwrite-jwt"])).toEqual(["jwt-1", "jwt-1", "jwt-2"]);
    // The new token is the one cached for later calls.
    await apiGet("/after");
    expect(fake.requests[3].headers["x-appwrite-jwt"]).toBe("jwt-2");
  });

  it("does not retry a second 401", async () => {
    fake.reply(jsonResponse({ error: "no" }, 401), jsonResponse({ message: "still no", code: "UNAUTHORIZED" }, 401));
    const error = await failure(apiGet("/x"));
    expect(error).toMatchObject({ status: 401, message: "still no", code: "UNAUTHORIZED" });
    expect(fake.requests).toHaveLength(2);
  });

  it.each([
    { age: 4 * 60_000 + 59_000, want: "jwt-1" },
    { age: 5 * 60_000, want: "jwt-2" },
  ])("a token $age ms old gives $want", async ({ age, want }) => {
    await expect(getAuthHeader()).resolves.toEqual({ "X-Appwrite-JWT": "jwt-1" });
    vi.advanceTimersByTime(age);
    await expect(getAuthHeader()).resolves.toEqual({ "X-Appwrite-JWT": want });
  });

  it("keeps the cache when Appwrite fails, and answers an empty map", async () => {
    await getAuthHeader();
    fakeAppwrite.signOut();
    await expect(getAuthHeader(true)).resolves.toEqual({});
    await expect(getAuthHeader()).resolves.toEqual({ "X-Appwrite-JWT": "jwt-1" });
  });

  it("does not cache a token that lands after clearAuthCache", async () => {
    let release!: () => void;
    fakeAppwrite.account.createJWT.mockImplementationOnce(
      () => new Promise((resolve) => (release = () => resolve({ jwt: "previous-user" }))),
    );
    const pending = getAuthHeader();
    clearAuthCache();
    release();
    await expect(pending).resolves.toEqual({ "X-Appwrite-JWT": "previous-user" });
    await expect(getAuthHeader()).resolves.toEqual({ "X-Appwrite-JWT": "jwt-1" });
  });
});
