/**
 * Stand-ins for the service modules the frame calls, for `vi.mock(path, () => import(...))`.
 * Tests steer them through the exported vi.fn()s; `resetFakes` returns them to "nobody signed in".
 */
import { vi } from "vitest";

export { Query } from "appwrite";

export const appwriteAccount = {
  get: vi.fn(),
  createEmailPasswordSession: vi.fn(),
  deleteSession: vi.fn(),
};

export const appwriteDatabases = {
  listDocuments: vi.fn(),
  createDocument: vi.fn(),
};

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
export const setSetting = vi.fn();

export const ACCOUNT = { $id: "user-1", email: "ann@acme.example", name: "Ann" };

export function membership(organisationId = "org-1") {
  return { $id: "m-1", user_id: ACCOUNT.$id, organisation_id: organisationId };
}

export function resetFakes(): void {
  for (const fn of [
    ...Object.values(appwriteAccount),
    ...Object.values(appwriteDatabases),
    apiPost,
    apiGet,
    clearAuthCache,
    resetIdentity,
    organisationOf,
    setSetting,
  ]) {
    fn.mockReset();
  }
  appwriteAccount.get.mockRejectedValue(new Error("User (role: guests) missing scopes"));
  appwriteAccount.deleteSession.mockResolvedValue({});
  appwriteDatabases.listDocuments.mockResolvedValue({ total: 0, documents: [] });
  appwriteDatabases.createDocument.mockImplementation(async (p: { documentId: string; data: object }) => ({
    $id: p.documentId,
    ...p.data,
  }));
  organisationOf.mockResolvedValue(undefined);
  apiGet.mockRejectedValue(new Error("not stubbed"));
}

/** Signs the fake account in, with or without a workspace. */
export function signedIn({ workspace }: { workspace: boolean }): void {
  appwriteAccount.get.mockResolvedValue(ACCOUNT);
  appwriteDatabases.listDocuments.mockResolvedValue({
    total: workspace ? 1 : 0,
    documents: workspace ? [membership()] : [],
  });
}
