import { Profiler, type ProfilerOnRenderCallback } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { createMemoryRouter, RouterProvider } from "react-router";
import "../../../ui/assets/styles.css";
import { ChatScreen } from "../../../ui/chat/screen/ChatScreen";
import { createStreamChat } from "../../../ui/chat/stream/chatClient";
import type { ChatEnv, ChatServices } from "../../../ui/chat/turn/chatSession";

/**
 * The real chat screen fed by the real stream client from the loopback replay server. The
 * "naive" variant renders the whole answer synchronously on every piece; "coalesced" is the
 * screen as shipped.
 */
interface BenchResult {
  commits: { at: number; length: number; duration: number; pieces: number }[];
  frames: number[];
  pieces: number;
  startedAt: number;
  endedAt: number;
}

declare global {
  interface Window {
    startBench(variant: "coalesced" | "naive", rate: number): Promise<BenchResult>;
  }
}

window.startBench = (variant, rate) =>
  new Promise<BenchResult>((resolve) => {
    const result: BenchResult = { commits: [], frames: [], pieces: 0, startedAt: performance.now(), endedAt: 0 };
    let length = 0;
    let piecesSinceCommit = 0;
    let running = true;

    const client = createStreamChat({
      apiUrl: `${location.origin}/api`,
      fetch: (url, init) => fetch(`${url}?rate=${rate}`, init),
      getAuthHeader: async () => ({}),
      resolveIdentity: async () => ({ userId: "bench" }),
      organisationOf: async () => undefined,
    });
    const services: ChatServices = {
      streamChat: async (request, callbacks) => {
        await client(request, {
          ...callbacks,
          onError: (message, code) => {
            console.log(`bench: error ${code} ${message}`);
            callbacks.onError?.(message, code);
          },
          onToken: (piece) => {
            result.pieces++;
            piecesSinceCommit++;
            length += piece.length;
            callbacks.onToken?.(piece);
          },
        });
        // Let the final commit land before the figures are read.
        setTimeout(() => {
          running = false;
          result.endedAt = performance.now();
          resolve(result);
        }, 50);
      },
      loadConversationMessages: async () => [],
      takePendingChatFiles: () => [],
      currentUserId: async () => "",
      organisationOf: async () => undefined,
      getSetting: async (_key, _scope, fallback) => fallback,
      setSetting: async () => undefined,
      portalUrl: "https://portal.invalid",
      verificationApplies: false,
    };
    const env: Partial<ChatEnv> =
      variant === "naive"
        ? { requestFrame: (cb) => (flushSync(cb), 0), cancelFrame: () => {} }
        : {};

    const onRender: ProfilerOnRenderCallback = (_id, _phase, duration, _base, _start, commitTime) => {
      if (!running) return;
      result.commits.push({ at: commitTime, length, duration, pieces: piecesSinceCommit });
      piecesSinceCommit = 0;
    };
    let last = performance.now();
    const frame = (now: number) => {
      result.frames.push(now - last);
      last = now;
      if (running) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);

    const screen = (
      <Profiler id="chat" onRender={onRender}>
        <ChatScreen services={services} env={env} incrementalStreaming={variant !== "naive"} />
      </Profiler>
    );
    const router = createMemoryRouter(
      [
        { path: "/", element: screen },
        { path: "/c/:id", element: screen },
      ],
      { initialEntries: ["/?q=Write%20the%20quarterly%20sales%20review"] },
    );
    createRoot(document.getElementById("root")!).render(<RouterProvider router={router} />);
  });
