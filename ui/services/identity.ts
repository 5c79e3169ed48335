import { appwriteAccount, appwriteDatabases, Query } from "./appwrite";
import { DATABASE_ID } from "./config";

/** The signed-in user and organisation; `userId` is empty when nobody is signed in. */
export interface Identity {
  userId: string;
  organisationId?: string;
  /** Milliseconds when it was looked up. */
  at: number;
}

/** Looked up afresh on every call; `organisationId` is "" for a user without a workspace. */
export interface Workspace {
  userId: string;
  email: string;
  organisationId: string;
}

export const IDENTITY_TTL_MS = 600_000;

let cached: Identity | null = null;
// Bumped by resetIdentity, so a lookup that started before a sign-in or sign-out never caches
// the previous user once it lands.
let generation = 0;

/** The user's organisation id, or undefined when there is none or the listing fails. */
async function membershipOf(userId: string): Promise<string | undefined> {
  try {
    const list = await appwriteDatabases.listDocuments({
      databaseId: DATABASE_ID,
      collectionId: "user_organisations",
      queries: [Query.equal("user_id", userId), Query.limit(1)],
    });
    const organisationId: unknown = list.documents[0]?.organisation_id;
    return typeof organisationId === "string" && organisationId !== "" ? organisationId : undefined;
  } catch {
    return undefined;
  }
}

/**
 * Who is signed in, cached for ten minutes. A failed account lookup is never cached, so a
 * transient failure does not make the user look signed out for ten minutes.
 */
export async function resolveIdentity(): Promise<Identity> {
  if (cached && Date.now() - cached.at < IDENTITY_TTL_MS) return { ...cached };
  const started = generation;
  let userId: string;
  try {
    userId = (await appwriteAccount.get()).$id;
  } catch {
    return { userId: "", at: Date.now() };
  }
  const organisationId = await membershipOf(userId);
  const identity: Identity = { userId, at: Date.now() };
  if (organisationId !== undefined) identity.organisationId = organisationId;
  if (started === generation) cached = identity;
  return { ...identity };
}

export async function currentUserId(): Promise<string> {
  return (await resolveIdentity()).userId;
}

/** The organisation of the given user (the signed-in one when absent); other users are not cached. */
export async function organisationOf(userId?: string): Promise<string | undefined> {
  const identity = await resolveIdentity();
  if (!userId || userId === identity.userId) return identity.organisationId;
  return membershipOf(userId);
}

export function resetIdentity(): void {
  cached = null;
  generation += 1;
}

/** The signed-in account with its workspace, never cached; null when nobody is signed in. */
export async function lookupWorkspace(): Promise<Workspace | null> {
  let account: { $id: string; email: string };
  try {
    account = await appwriteAccount.get();
  } catch {
    return null;
  }
  return { userId: account.$id, email: account.email, organisationId: (await membershipOf(account.$id)) ?? "" };
}
