import { loadIntegrationRegistry, saveIntegrationRegistry } from "../../data";
import { apiPost } from "../../services/api";
import { AGENT_AUDIT_PATH } from "../../services/contract";
import { lookupWorkspace } from "../../services/identity";
import { registerChatExtension } from "../turn/extensions";
import { createIntegrationFormExtension } from "./extension";

registerChatExtension(
  createIntegrationFormExtension({
    workspace: () => lookupWorkspace(),
    load: (workspace) => loadIntegrationRegistry(workspace, true),
    save: (workspace, list) => saveIntegrationRegistry(workspace, list),
    audit: (action, resource, summary) => apiPost(AGENT_AUDIT_PATH, { action, resource, summary, status: "completed" }),
  }),
);
