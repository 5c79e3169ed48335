import { vi } from "vitest";
import type { ChatCallbacks, ChatRequest } from "../../chat/stream/types";
import type { ChatEnv, ChatServices } from "../../chat/turn/chatState";
import type { ChatMessage } from "../../chat/records/types";

export interface FakeTurn {
  request: ChatRequest;
  cb: ChatCallbacks;
  /** Ends the stream client's call. */
  end(): Promise<void>;
}

/** A stream client whose every turn the test plays by hand. */
export function fakeStream() {
  const turns: FakeTurn[] = [];
  let taken = 0;
  let waiting: ((t: FakeTurn) => void) | null = null;
  const streamChat = vi.fn(
    (request: ChatRequest, cb: ChatCallbacks) =>
      new Promise<void>((resolve) => {
        const turn: FakeTurn = {
          request,
          cb,
          end: async () => {
            resolve();
            await new Promise((r) => setTimeout(r, 0));
          },
        };
        // Like the real client: a cancel ends the call with ABORTED.
        request.signal?.addEventListener("abort", () => {
          cb.onError?.("Request cancelled", "ABORTED");
          resolve();
        });
        turns.push(turn);
        if (waiting) {
          taken++;
          waiting(turn);
          waiting = null;
        }
      }),
  );
  return {
    streamChat,
    turns,
    /** The next turn the client was asked for, in order. */
    next: () => (taken < turns.length ? Promise.resolve(turns[taken++]) : new Promise<FakeTurn>((r) => (waiting = r))),
  };
}

/** A display-frame scheduler the test advances by hand. */
export function manualFrames() {
  let queue = new Map<number, () => void>();
  let id = 0;
  return {
    requestFrame: (cb: () => void) => {
      queue.set(++id, cb);
      return id;
    },
    cancelFrame: (h: number) => void queue.delete(h),
    pending: () => queue.size,
    flush: () => {
      const run = queue;
      queue = new Map();
      run.forEach((cb) => cb());
    },
  };
}

export function fakeServices(over: Partial<ChatServices> = {}) {
  const stream = fakeStream();
  const services: ChatServices = {
    streamChat: stream.streamChat,
    loadConversationMessages: vi.fn(async (): Promise<ChatMessage[]> => []),
    takePendingChatFiles: () => [],
    currentUserId: async () => "u1",
    organisationOf: async () => "org1",
    getSetting: vi.fn(async (_k, _s, fallback) => fallback),
    setSetting: vi.fn(async () => undefined),
    portalUrl: "https://portal.test",
    verificationApplies: false,
    ...over,
  };
  return { services, stream };
}

export function fakeEnv(frames = manualFrames()) {
  const navigate = vi.fn();
  const env: ChatEnv = { navigate, now: () => 1_000, ...frames };
  return { env, navigate, frames };
}

export const tick = () => new Promise((r) => setTimeout(r, 0));
