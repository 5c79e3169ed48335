import { vi } from "vitest";

/** An error shaped like the SDK's: a message and the HTTP status as `code`. */
export class FakeAppwriteError extends Error {
  constructor(message: string, readonly code: number) {
    super(message);
  }
}

interface FakeAccount {
  $id: string;
  email: string;
  name: string;
}

interface QueryJson {
  method: string;
  attribute?: string;
  values?: unknown[];
}

/**
 * An in-memory stand-in for the Appwrite services the interface uses: one signed-in account (or
 * none), memberships by user id, and JWTs numbered in the order they were handed out. Queries
 * arrive as the SDK's JSON texts, so the fake also checks what the caller asked for.
 */
function createFakeAppwrite() {
  const state = {
    account: null as FakeAccount | null,
    memberships: new Map<string, string>(),
    issued: 0,
    /** When set, every document listing fails with it. */
    listFailure: null as Error | null,
  };

  const account = {
    get: vi.fn(async () => {
      if (!state.account) throw new FakeAppwriteError("User (role: guests) missing scopes ([\"account\"])", 401);
      return { ...state.account };
    }),
    createJWT: vi.fn(async () => {
      if (!state.account) throw new FakeAppwriteError("User (role: guests) missing scopes ([\"account\"])", 401);
      state.issued += 1;
      return { jwt: `jwt-${state.issued}` };
    }),
  };

  const databases = {
    listDocuments: vi.fn(async (params: { databaseId: string; collectionId: string; queries?: string[] }) => {
      if (state.listFailure) throw state.listFailure;
      if (params.collectionId !== "user_organisations") return { total: 0, documents: [] };
      const queries = (params.queries ?? []).map((q) => JSON.parse(q) as QueryJson);
      const equal = queries.find((q) => q.method === "equal" && q.attribute === "user_id");
      const limit = queries.find((q) => q.method === "limit")?.values?.[0] as number | undefined;
      const userIds = (equal?.values ?? []) as string[];
      const documents = userIds
        .filter((id) => state.memberships.has(id))
        .map((id) => ({ $id: `m-${id}`, user_id: id, organisation_id: state.memberships.get(id) }))
        .slice(0, limit ?? 25);
      return { total: documents.length, documents };
    }),
  };

  return {
    state,
    account,
    databases,
    signIn(id: string, email = `${id}@example.test`) {
      state.account = { $id: id, email, name: id };
    },
    signOut() {
      state.account = null;
    },
    reset() {
      state.account = null;
      state.memberships.clear();
      state.issued = 0;
      state.listFailure = null;
      account.get.mockClear();
      account.createJWT.mockClear();
      databases.listDocuments.mockClear();
    },
  };
}

export const fakeAppwrite = createFakeAppwrite();

/** The module `ui/services/appwrite` with the fake services: `vi.mock(path, appwriteModuleMock)`. */
export async function appwriteModuleMock() {
  const sdk = await import("appwrite");
  return {
    appwriteClient: {},
    appwriteAccount: fakeAppwrite.account,
    appwriteDatabases: fakeAppwrite.databases,
    ID: sdk.ID,
    Query: sdk.Query,
  };
}
