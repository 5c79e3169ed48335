import { AI_CHAT_PATH } from "../../services/contract";
import { encodeAttachments } from "./attachments";
import { EventStreamDispatcher, codeOf } from "./eventStream";
import type { ChatCallbacks, ChatCompletion, ChatRequest } from "./types";

/** What the stream client needs from the service layer; injected so tests can drive it. */
export interface StreamChatDeps {
  apiUrl: string;
  fetch(url: string, init: RequestInit): Promise<Response>;
  getAuthHeader(): Promise<Record<string, string>>;
  resolveIdentity(): Promise<{ userId: string; organisationId?: string }>;
  organisationOf(userId: string): Promise<string | undefined>;
}

const NETWORK_MESSAGE =
  "Could not reach the Velmora API. The desktop build needs this origin allowed by the API CORS policy.";

type Json = Record<string, unknown>;

function isAbort(error: unknown, signal?: AbortSignal): boolean {
  if (signal?.aborted) return true;
  return error instanceof Error && error.name === "AbortError";
}

function nonEmptyText(value: unknown): string {
  return typeof value === "string" && value !== "" ? value : "";
}

async function readJson(response: Response): Promise<Json | null> {
  try {
    const parsed: unknown = JSON.parse(await response.text());
    return parsed && typeof parsed === "object" ? (parsed as Json) : {};
  } catch {
    return null;
  }
}

/** Body members in the order the service documents them. */
function requestBody(request: ChatRequest, userId: string, organisationId: string | undefined, files: unknown) {
  const body: Json = {
    user_id: userId,
    message: request.message,
    context: request.context || "",
    temporary: request.temporary === true,
    conversationId: request.conversationId || null,
    workspaceId: request.workspaceId || "",
    source: request.source || "chat",
  };
  if (organisationId) body.organisationId = organisationId;
  if (files) body.files = files;
  body.mode = request.mode || "chat";
  if (request.regenerate === true) body.regenerate = true;
  if (request.clientMessageId) body.clientMessageId = request.clientMessageId;
  return body;
}

function jsonCompletion(doc: Json, requestId: string): ChatCompletion {
  return {
    conversationId: nonEmptyText(doc.conversationId) || nonEmptyText(doc.conversation_id) || requestId,
    sources: doc.sources,
    usage: (doc.usage as ChatCompletion["usage"]) ?? null,
    elapsedMs: (doc.elapsedMs as number | undefined) ?? null,
    richResponse: doc.richResponse ?? null,
    interaction: doc.interaction ?? null,
  };
}

/**
 * Builds `streamChat`: one POST /ai/chat per turn, its reply (one JSON document or an event
 * stream) turned into callbacks. Every failure ends in `onError`; nothing is thrown.
 */
export function createStreamChat(deps: StreamChatDeps) {
  return async function streamChat(request: ChatRequest, callbacks: ChatCallbacks = {}): Promise<void> {
    const { signal } = request;
    const requestId = request.conversationId || "";

    const [auth, identity, files] = await Promise.allSettled([
      deps.getAuthHeader(),
      deps.resolveIdentity(),
      encodeAttachments(request.files),
    ]);
    if (files.status === "rejected") {
      // Nothing is sent; the caller still needs an ending to leave its sending state.
      const reason = files.reason as { message?: string } | undefined;
      callbacks.onError?.(reason?.message || "Could not read the attached file", "FILE_READ");
      return;
    }
    const headers = auth.status === "fulfilled" ? auth.value : {};
    const me = identity.status === "fulfilled" ? identity.value : { userId: "" };

    const userId = request.userId || me.userId || "";
    let organisationId = request.organisationId;
    if (!organisationId) {
      if (request.userId && request.userId !== me.userId) {
        organisationId = await deps.organisationOf(request.userId).catch(() => undefined);
      } else {
        organisationId = me.organisationId;
      }
    }

    let response: Response;
    try {
      response = await deps.fetch(`${deps.apiUrl}${AI_CHAT_PATH}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", ...headers },
        credentials: "include",
        body: JSON.stringify(requestBody(request, userId, organisationId, files.value)),
        signal,
      });
    } catch (error) {
      if (isAbort(error, signal)) callbacks.onError?.("Request cancelled", "ABORTED");
      else callbacks.onError?.(NETWORK_MESSAGE, "NETWORK");
      return;
    }

    if (response.status < 200 || response.status > 299) {
      const body = await readJson(response);
      // A stop while the body was read is a stop, whatever the body says.
      if (signal?.aborted) return void callbacks.onError?.("Request cancelled", "ABORTED");
      const fallback = `Request failed (${response.status})`;
      callbacks.onError?.(nonEmptyText(body?.error) || fallback, body ? codeOf(body) : undefined);
      return;
    }

    if ((response.headers.get("Content-Type") || "").includes("application/json")) {
      const doc = (await readJson(response)) ?? {};
      if (signal?.aborted) return void callbacks.onError?.("Request cancelled", "ABORTED");
      const data = (doc.data && typeof doc.data === "object" ? doc.data : {}) as Json;
      const answer =
        nonEmptyText(doc.answer) || nonEmptyText(doc.message) || nonEmptyText(doc.content) || nonEmptyText(data.answer);
      if (answer) callbacks.onToken?.(answer);
      callbacks.onComplete?.(jsonCompletion(doc, requestId));
      return;
    }

    const reader = response.body?.getReader();
    if (!reader) {
      callbacks.onError?.("No response stream from the API", "NO_STREAM");
      return;
    }
    // Some transports do not end a pending read on abort; cancelling the reader makes it end.
    const onAbort = () => void reader.cancel().catch(() => {});
    signal?.addEventListener("abort", onAbort, { once: true });

    const decoder = new TextDecoder("utf-8");
    const dispatcher = new EventStreamDispatcher(callbacks, requestId);
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (signal?.aborted) throw new DOMException("The operation was aborted.", "AbortError");
        if (done) break;
        dispatcher.push(decoder.decode(value, { stream: true }));
      }
    } catch (error) {
      if (isAbort(error, signal)) callbacks.onError?.("Request cancelled", "ABORTED");
      else callbacks.onError?.((error as { message?: string } | null)?.message || "Stream interrupted", "STREAM");
      return;
    } finally {
      signal?.removeEventListener("abort", onAbort);
    }
    dispatcher.push(decoder.decode());
    dispatcher.finish();
  };
}

export type StreamChat = ReturnType<typeof createStreamChat>;
