/**
 * Stand-ins for the service modules the frame calls, for `vi.mock(path, () => import(...))`,
 * on the one Appwrite fake.
 * Tests steer them through the exported vi.fn()s; `resetFakes` returns them to "nobody signed in".
 */
import { vi } from "vitest";

export { Query } from "appwrite";

import { fakeAppwrite } from "./appwrite";

export const appwriteAccount = fakeAppwrite.account;
export const appwriteDatabases = fakeAppwrite.databases;

/** The real client attaches the wait of a 429; the fake's errors carry it as a field. */
export const retryAfterSeconds = (error: unknown) => (error as { retryAfterSeconds?: number } | null)?.retryAfterSeconds;

let counter = 0;
export const ID = { unique: vi.fn(() => `id${String(++counter).padStart(18, "0")}`) };

export const API_URL = "https://api.test/api";
export class ApiError extends Error {
  constructor(message: string, public status = 0, public code?: string) {
    super(message);
  }
}
export const apiPost = vi.fn();
export const apiGet = vi.fn();
export const clearAuthCache = vi.fn();
export const resetIdentity = vi.fn();
export const organisationOf = vi.fn(async () => undefined as string | undefined);
/** Screens in the route table (chat, history) bind these when their modules load. */
export const resolveIdentity = vi.fn(async () => ({ userId: "user-1", organisationId: undefined, at: 0 }));
export const currentUserId = vi.fn(async () => "user-1");
export const getSetting = vi.fn(async (_key: string, _scope: unknown, fallback?: unknown) => fallback);
export const apiDelete = vi.fn();
export const setSetting = vi.fn();

export const ACCOUNT = { $id: "user-1", email: "ann@acme.example", name: "Ann" };

export function membership(organisationId = "org-1") {
  return { $id: "m-1", user_id: ACCOUNT.$id, organisation_id: organisationId };
}

export function resetFakes(): void {
  fakeAppwrite.reset();
  for (const fn of [apiPost, apiGet, clearAuthCache, resetIdentity, organisationOf, setSetting]) fn.mockReset();
  organisationOf.mockResolvedValue(undefined);
  apiGet.mockRejectedValue(new Error("not stubbed"));
}

/** Signs the fake account in, with or without a workspace. */
export function signedIn({ workspace }: { workspace: boolean }): void {
  fakeAppwrite.signIn(ACCOUNT.$id, ACCOUNT.email, ACCOUNT.name);
  if (workspace) fakeAppwrite.setMembership(ACCOUNT.$id, "org-1");
}
