import { appwriteAccount, appwriteDatabases, ID } from "../services/appwrite";
import { DATABASE_ID } from "../services/config";
import { WORKSPACE_CONTEXT_KEY } from "../services/settingKeys";
import { setSetting } from "../services/settings";
import { findMembership } from "./membership";

/** What the agent is told about the business; other screens read and edit it. */
export interface WorkspaceContextValue {
  companyName: string;
  description: string;
  updatedAt: string;
}

/**
 * Creates the organisation and the user's membership, then stores the business description.
 * A user who already has a membership only gets the description: no second organisation.
 */
export async function createWorkspace(companyName: string, description: string): Promise<void> {
  const name = companyName.trim();
  const now = new Date().toISOString();
  const context: WorkspaceContextValue = { companyName: name, description: description.trim(), updatedAt: now };

  const account = await appwriteAccount.get();
  const existing = await findMembership(account.$id);
  if (existing) {
    if (existing.organisation_id) {
      await setSetting(WORKSPACE_CONTEXT_KEY, context, { organisationId: existing.organisation_id });
    }
    return;
  }

  const organisationId = ID.unique();
  await appwriteDatabases.createDocument({
    databaseId: DATABASE_ID,
    collectionId: "organisations",
    documentId: organisationId,
    data: { name, email: account.email, plan: "free", status: "active", created_at: now },
  });
  await appwriteDatabases.createDocument({
    databaseId: DATABASE_ID,
    collectionId: "user_organisations",
    documentId: ID.unique(),
    data: {
      user_id: account.$id,
      organisation_id: organisationId,
      email: account.email,
      organisation_name: name,
      role: "owner",
      subscription: "free",
      account_status: "active",
      created_at: now,
    },
  });
  await setSetting(WORKSPACE_CONTEXT_KEY, context, { organisationId });
}
