import type { Models } from "appwrite";
import { appwriteDatabases, Query } from "../services/appwrite";
import { DATABASE_ID } from "../services/config";

/** A "user_organisations" document: the user's membership of a workspace. */
export interface MembershipDocument extends Models.Document {
  user_id: string;
  organisation_id: string;
  email?: string;
  organisation_name?: string;
  role?: string;
}

/** The user's first membership, or null. Listing failures are passed on to the caller. */
export async function findMembership(userId: string): Promise<MembershipDocument | null> {
  const list = await appwriteDatabases.listDocuments<MembershipDocument>({
    databaseId: DATABASE_ID,
    collectionId: "user_organisations",
    queries: [Query.equal("user_id", userId), Query.limit(1)],
  });
  return list.documents[0] ?? null;
}

/** Whether the user belongs to a workspace; a failed listing counts as no workspace. */
export async function hasWorkspace(userId: string): Promise<boolean> {
  try {
    return (await findMembership(userId)) !== null;
  } catch {
    return false;
  }
}
