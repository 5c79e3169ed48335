import { analyseAttachments } from "../../data";
import { apiGet, apiPost, apiPut } from "../../services/api";
import { registerChatExtension } from "../turn/extensions";
import { createDecisionApi } from "./decisionApi";
import { createDraftStore } from "./drafts";
import { createDecisionsExtension } from "./extension";

function localStore(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

export const decisionApi = createDecisionApi({
  get: (path) => apiGet(path),
  post: (path, body) => apiPost(path, body),
  put: (path, body) => apiPut(path, body),
  warn: (message, error) => console.warn(message, error),
});

registerChatExtension(
  createDecisionsExtension({
    api: decisionApi,
    drafts: createDraftStore(localStore),
    analyse: (files) => analyseAttachments(files),
  }),
);
