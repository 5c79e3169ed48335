import { vi } from "vitest";

/** An error shaped like the SDK's: a message and the HTTP status as `code`. */
export class FakeAppwriteError extends Error {
  constructor(
    message: string,
    readonly code: number,
  ) {
    super(message);
  }
}

export interface FakeAccount {
  $id: string;
  email: string;
  name: string;
}

export type FakeDocument = Record<string, unknown> & { $id: string; $createdAt: string };

interface QueryJson {
  method: string;
  attribute?: string;
  values?: unknown[];
}

/** Tests steer single calls with any answer, as the SDK's own types are loose too. */
type Loose = any;

const GUEST = 'User (role: guests) missing scopes (["account"])';

function applyQueries(documents: FakeDocument[], queries: string[] = []): FakeDocument[] {
  let result = [...documents];
  let limit = 25;
  for (const query of queries.map((text) => JSON.parse(text) as QueryJson)) {
    const attribute = query.attribute ?? "";
    if (query.method === "equal") result = result.filter((doc) => (query.values ?? []).includes(doc[attribute]));
    else if (query.method === "limit") limit = Number(query.values?.[0]);
    else if (query.method === "orderDesc" || query.method === "orderAsc") {
      const sign = query.method === "orderDesc" ? -1 : 1;
      result.sort((a, b) => sign * String(a[attribute] ?? "").localeCompare(String(b[attribute] ?? "")));
    }
  }
  return result.slice(0, limit);
}

/**
 * An in-memory stand-in for the Appwrite services the interface uses: one signed-in account (or
 * none), collections of documents answering the SDK's JSON queries (equal, limit, orderDesc), and
 * JWTs numbered in the order they were handed out. Every method is a vi.fn, so a test can also
 * steer one call with mockResolvedValueOnce; `reset` restores the stateful behaviour.
 */
export function createFakeAppwrite() {
  const state = {
    account: null as FakeAccount | null,
    collections: new Map<string, FakeDocument[]>(),
    issued: 0,
    created: 0,
    /** When set, every document listing fails with it. */
    listFailure: null as Error | null,
    /** Asked before each document is created; an error it returns is thrown instead. */
    createFailure: null as ((collectionId: string, data: Record<string, unknown>) => Error | undefined) | null,
  };

  const collection = (id: string): FakeDocument[] => {
    if (!state.collections.has(id)) state.collections.set(id, []);
    return state.collections.get(id)!;
  };

  const signedInAccount = () => {
    if (!state.account) throw new FakeAppwriteError(GUEST, 401);
    return state.account;
  };

  function insert(collectionId: string, documentId: string, data: Record<string, unknown>): FakeDocument {
    state.created += 1;
    // Creation times increase strictly, so "newest first" has one answer.
    const createdAt = new Date(Date.UTC(2026, 0, 1) + state.created * 1000).toISOString();
    const doc: FakeDocument = { ...data, $id: documentId, $createdAt: createdAt };
    collection(collectionId).push(doc);
    return doc;
  }

  const account = {
    get: vi.fn(async (): Promise<Loose> => ({ ...signedInAccount() })),
    createJWT: vi.fn(async (): Promise<Loose> => {
      signedInAccount();
      state.issued += 1;
      return { jwt: `jwt-${state.issued}` };
    }),
    createEmailPasswordSession: vi.fn(async (_params?: unknown): Promise<Loose> => ({ $id: "session-1" })),
    deleteSession: vi.fn(async (_params?: unknown): Promise<Loose> => {
      state.account = null;
      return {};
    }),
    createRecovery: vi.fn(async (_params?: unknown): Promise<Loose> => ({ $id: "token-1", userId: "", secret: "" })),
    updateRecovery: vi.fn(async (_params?: unknown): Promise<Loose> => ({ $id: "token-2", userId: "", secret: "" })),
    updateName: vi.fn(async ({ name }: { name: string }): Promise<Loose> => {
      const current = signedInAccount();
      current.name = name;
      return { ...current };
    }),
  };

  type Params = { databaseId: string; collectionId: string; documentId?: string; queries?: string[]; data?: object };

  const databases = {
    listDocuments: vi.fn(async ({ collectionId, queries }: Params): Promise<Loose> => {
      if (state.listFailure) throw state.listFailure;
      const documents = applyQueries(collection(collectionId), queries).map((doc) => ({ ...doc }));
      return { total: documents.length, documents };
    }),
    createDocument: vi.fn(async ({ collectionId, documentId, data }: Params): Promise<Loose> => {
      const failure = state.createFailure?.(collectionId, (data ?? {}) as Record<string, unknown>);
      if (failure) throw failure;
      const id = documentId ?? `doc${state.created + 1}`;
      if (collection(collectionId).some((doc) => doc.$id === id)) {
        throw new FakeAppwriteError("Document with the requested ID already exists.", 409);
      }
      return { ...insert(collectionId, id, (data ?? {}) as Record<string, unknown>) };
    }),
    getDocument: vi.fn(async ({ collectionId, documentId }: Params): Promise<Loose> => {
      const doc = collection(collectionId).find((item) => item.$id === documentId);
      if (!doc) throw new FakeAppwriteError("Document with the requested ID could not be found.", 404);
      return { ...doc };
    }),
    updateDocument: vi.fn(async ({ collectionId, documentId, data }: Params): Promise<Loose> => {
      const doc = collection(collectionId).find((item) => item.$id === documentId);
      if (!doc) throw new FakeAppwriteError("Document with the requested ID could not be found.", 404);
      Object.assign(doc, data);
      return { ...doc };
    }),
  };

  const implementations = new Map<ReturnType<typeof vi.fn>, (...args: never[]) => unknown>(
    [...Object.values(account), ...Object.values(databases)].map((fn) => [fn, fn.getMockImplementation()!]),
  );

  return {
    state,
    account,
    databases,
    signIn(id: string, email = `${id}@example.test`, name = id) {
      state.account = { $id: id, email, name };
    },
    signOut() {
      state.account = null;
    },
    /** One membership per user, as onboarding makes it; an empty id is stored as given. */
    setMembership(userId: string, organisationId: string) {
      const list = collection("user_organisations");
      const index = list.findIndex((doc) => doc.user_id === userId);
      if (index >= 0) list.splice(index, 1);
      insert("user_organisations", `m-${userId}`, { user_id: userId, organisation_id: organisationId });
    },
    addDocument(collectionId: string, data: Record<string, unknown>, documentId?: string): FakeDocument {
      return insert(collectionId, documentId ?? `seed${state.created + 1}`, data);
    },
    documents(collectionId: string): FakeDocument[] {
      return collection(collectionId);
    },
    reset() {
      state.account = null;
      state.collections.clear();
      state.issued = 0;
      state.created = 0;
      state.listFailure = null;
      state.createFailure = null;
      for (const [fn, implementation] of implementations) {
        fn.mockReset();
        fn.mockImplementation(implementation);
      }
    },
  };
}

export type FakeAppwrite = ReturnType<typeof createFakeAppwrite>;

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
