import type { ChatMessage } from "../chat/records/types";
import { cleanAgentText } from "../chat/stream/cleanAgentText";
import type { ChatCallbacks, ChatCompletion, ChatRequest } from "../chat/stream/types";
import { errorContent } from "../chat/turn/advice";
import type { QueuedMessage } from "./queue";
import type { SendOutcome } from "./sender";

const FALLBACK_ANSWER = "I couldn't produce a complete response. Please try again.";

/**
 * Failures after which the message is kept: no answer, an answer that broke off, and a refused
 * token (the sign-in service may still be away when the API is back; a session that is really
 * gone ends at the next start, and signing out clears the queue).
 */
const LATER_CODES = new Set(["NETWORK", "STREAM", "NO_STREAM", "UNAUTHORIZED"]);

type StreamChat = (request: ChatRequest, callbacks: ChatCallbacks) => Promise<void>;

function answerOf(text: string, completion: ChatCompletion): ChatMessage {
  return {
    role: "assistant",
    content: cleanAgentText(text).trim() || FALLBACK_ANSWER,
    sources: Array.isArray(completion.sources) ? completion.sources : undefined,
    richResponse: completion.richResponse ?? null,
    interaction: completion.interaction ?? null,
    usage: completion.usage ?? null,
    elapsedMs: completion.elapsedMs ?? null,
    error: false,
  };
}

/**
 * One send of a queued message: the same turn the chat screen would have sent, with the
 * message's client id, its answer collected whole. A stream that breaks off, or ends without
 * a completion, did not tell whether the turn was stored; it counts as not sent, and the next
 * send with the same id finds out.
 */
export function createQueuedSend(streamChat: StreamChat, portalUrl: string) {
  return async function sendQueued(message: QueuedMessage): Promise<SendOutcome> {
    let text = "";
    let outcome: SendOutcome | null = null;
    const request: ChatRequest = {
      message: message.text,
      context: "",
      temporary: false,
      clientMessageId: message.clientId,
      source: "velmora-agent",
      workspaceId: "all",
      mode: message.mode,
    };
    if (message.conversationId) request.conversationId = message.conversationId;
    await streamChat(request, {
      onToken: (piece) => {
        text += piece;
      },
      onComplete: (completion) => {
        outcome ??= completion.conversationId
          ? { kind: "stored", conversationId: completion.conversationId, answer: answerOf(text, completion) }
          : { kind: "later" };
      },
      onError: (failure, code) => {
        if (LATER_CODES.has(code ?? "")) outcome ??= { kind: "later" };
        else outcome ??= { kind: "refused", answer: { role: "assistant", content: errorContent(failure, code, portalUrl), error: true } };
      },
    });
    return outcome ?? { kind: "later" };
  };
}
