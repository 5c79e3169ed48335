import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeAppwrite } from "../tests/fakes/appwrite";

vi.mock("./appwrite", async () => (await import("../tests/fakes/appwrite")).appwriteModuleMock());

import { DATABASE_ID } from "./config";
import { currentUserId, lookupWorkspace, organisationOf, resetIdentity, resolveIdentity } from "./identity";

const NOW = new Date("2026-03-01T10:00:00Z").getTime();
const { account, databases, state } = fakeAppwrite;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  fakeAppwrite.reset();
  resetIdentity();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("resolveIdentity", () => {
  it("looks up the account and its membership, with the query Appwrite expects", async () => {
    fakeAppwrite.signIn("u1");
    fakeAppwrite.setMembership("u1", "org-1");
    await expect(resolveIdentity()).resolves.toEqual({ userId: "u1", organisationId: "org-1", at: NOW });
    const [params] = databases.listDocuments.mock.calls[0];
    expect(params.databaseId).toBe(DATABASE_ID);
    expect(params.collectionId).toBe("user_organisations");
    expect(params.queries?.map((q) => JSON.parse(q))).toEqual([
      { method: "equal", attribute: "user_id", values: ["u1"] },
      { method: "limit", values: [1] },
    ]);
  });

  it.each([
    { age: 9 * 60_000 + 59_999, lookups: 1 },
    { age: 10 * 60_000, lookups: 2 },
  ])("an identity $age ms old needs $lookups lookup(s)", async ({ age, lookups }) => {
    fakeAppwrite.signIn("u1");
    await resolveIdentity();
    vi.advanceTimersByTime(age);
    await resolveIdentity();
    expect(account.get).toHaveBeenCalledTimes(lookups);
  });

  it("never caches a failed account lookup", async () => {
    await expect(resolveIdentity()).resolves.toEqual({ userId: "", at: NOW });
    fakeAppwrite.signIn("u1");
    await expect(currentUserId()).resolves.toBe("u1");
    expect(account.get).toHaveBeenCalledTimes(2);
  });

  it.each([
    { name: "no membership", setup: () => {} },
    { name: "empty organisation id", setup: () => fakeAppwrite.setMembership("u1", "") },
    { name: "listing fails", setup: () => (state.listFailure = new Error("rate limited")) },
  ])("leaves organisationId absent and caches the user: $name", async ({ setup }) => {
    fakeAppwrite.signIn("u1");
    setup();
    const identity = await resolveIdentity();
    expect(identity).toEqual({ userId: "u1", at: NOW });
    expect("organisationId" in identity).toBe(false);
    await resolveIdentity();
    expect(account.get).toHaveBeenCalledTimes(1);
  });

  it("asks Appwrite again after resetIdentity", async () => {
    fakeAppwrite.signIn("u1");
    await expect(currentUserId()).resolves.toBe("u1");
    fakeAppwrite.signIn("u2");
    await expect(currentUserId()).resolves.toBe("u1");
    resetIdentity();
    await expect(currentUserId()).resolves.toBe("u2");
  });

  it("does not cache a lookup that was overtaken by resetIdentity", async () => {
    fakeAppwrite.signIn("u1");
    let release!: () => void;
    account.get.mockImplementationOnce(
      () => new Promise((resolve) => (release = () => resolve({ $id: "u1", email: "", name: "" }))),
    );
    const pending = resolveIdentity();
    resetIdentity();
    fakeAppwrite.signIn("u2");
    release();
    await expect(pending).resolves.toMatchObject({ userId: "u1" });
    await expect(currentUserId()).resolves.toBe("u2");
  });
});

describe("organisationOf", () => {
  beforeEach(() => {
    fakeAppwrite.signIn("me");
    fakeAppwrite.setMembership("me", "org-me");
    fakeAppwrite.setMembership("other", "org-other");
  });

  it.each([undefined, "", "me"])("answers the signed-in user's organisation for %o from the cache", async (userId) => {
    await resolveIdentity();
    await expect(organisationOf(userId)).resolves.toBe("org-me");
    expect(databases.listDocuments).toHaveBeenCalledTimes(1);
  });

  it("looks another user up afresh every time", async () => {
    await expect(organisationOf("other")).resolves.toBe("org-other");
    await expect(organisationOf("other")).resolves.toBe("org-other");
    const otherLookups = databases.listDocuments.mock.calls.filter(([p]) => p.queries?.[0]?.includes('"other"'));
    expect(otherLookups).toHaveLength(2);
    await expect(organisationOf("nobody")).resolves.toBeUndefined();
  });
});

describe("lookupWorkspace", () => {
  it("answers null when nobody is signed in", async () => {
    await expect(lookupWorkspace()).resolves.toBeNull();
  });

  it("gives the empty text for a user without an organisation, where resolveIdentity leaves it absent", async () => {
    fakeAppwrite.signIn("u1", "u1@example.test");
    await expect(lookupWorkspace()).resolves.toEqual({ userId: "u1", email: "u1@example.test", organisationId: "" });
    expect(await resolveIdentity()).not.toHaveProperty("organisationId");
  });

  it("is never cached", async () => {
    fakeAppwrite.signIn("u1");
    await lookupWorkspace();
    fakeAppwrite.setMembership("u1", "org-new");
    await expect(lookupWorkspace()).resolves.toMatchObject({ organisationId: "org-new" });
    expect(account.get).toHaveBeenCalledTimes(2);
  });
});
