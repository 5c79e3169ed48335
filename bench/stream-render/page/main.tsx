import { createRoot } from "react-dom/client";
import { createMemoryRouter, RouterProvider } from "react-router";
import "./page.css";
import { ChatScreen } from "../../../ui/chat/screen/ChatScreen";
import { MessageView } from "../../../ui/chat/message/MessageView";
import { spacedFrames } from "../../../ui/chat/screen/refresh";
import { cleanAgentText } from "../../../ui/chat/stream/cleanAgentText";
import { createStreamChat } from "../../../ui/chat/stream/chatClient";
import type { ChatServices } from "../../../ui/chat/turn/chatSession";
import { checkLayout, type LayoutCheck } from "./layout";

/**
 * The real chat screen fed by the real stream client from the runner's loopback replay server,
 * then the finished answer rendered once on its own (the floor a finished message is held to).
 * "scroll-off" replaces every programmatic scroll with a no-op, to isolate its cost. "quiet" reads
 * the stream but hands the screen the answer only at its end: the cost of the stream itself.
 * "timed" times each refresh: its script, then the style, layout and paint up to the frame drawn.
 */
export interface BenchResult {
  pieces: number;
  bytes: number;
  /** Main-thread tasks over 50 ms while streaming (ms; where the engine reports them). */
  longTasks: number[] | null;
  /** From the completion to the next frame drawn. */
  finishPaintedMs: number;
  /** Of that, the script: from the completion to React's render of it done. */
  finishScriptMs: number;
  /** Of the script, the layouts forced by reading a scroll height ("timed"). */
  finishLayoutMs: number;
  /** The finished answer rendered once in a fresh root, to drawn. */
  floorPaintedMs: number;
  shown: { messages: number; streaming: number; chars: number };
  /**
   * "timed": per refresh, the script's time (the store update and React's render), the part of it
   * spent in layouts forced by reading a scroll height, and then to drawn.
   */
  refreshes: { scriptMs: number[]; layoutMs: number[]; drawnMs: number[] } | null;
  /** How many times the streaming answer was drawn ("timed"). */
  refreshCount: number;
}

declare global {
  interface Window {
    startBench(rate: number, variant: string): Promise<BenchResult>;
    checkLayout(): Promise<LayoutCheck>;
  }
}

const params = new URLSearchParams(location.search);
const streamOrigin = params.get("stream") ?? location.origin;

/** Resolves once the frame after now has been drawn: a task queued from the next animation frame. */
function afterNextPaint(): Promise<number> {
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve(performance.now());
      channel.port2.postMessage(null);
    }),
  );
}

function disableScrolling() {
  const noop = () => {};
  for (const name of ["scrollIntoView", "scrollTo", "scroll", "scrollBy"] as const) {
    Object.defineProperty(Element.prototype, name, { value: noop, configurable: true, writable: true });
  }
  const top = Object.getOwnPropertyDescriptor(Element.prototype, "scrollTop")!;
  Object.defineProperty(Element.prototype, "scrollTop", { get: top.get, set: noop, configurable: true });
}

/** Time spent in layouts forced by reading a scroll height, once `timeForcedLayouts` is on. */
let forcedLayoutMs = 0;

/** Reading a scroll height lays the page out first: that is the layout a refresh forces in its script. */
function timeForcedLayouts() {
  const height = Object.getOwnPropertyDescriptor(Element.prototype, "scrollHeight")!;
  Object.defineProperty(Element.prototype, "scrollHeight", {
    configurable: true,
    get(this: Element) {
      const started = performance.now();
      const value = height.get!.call(this) as number;
      forcedLayoutMs += performance.now() - started;
      return value;
    },
  });
}

window.startBench = (rate, variant) =>
  new Promise<BenchResult>((resolve, reject) => {
    if (variant === "scroll-off") disableScrolling();
    const timed = variant === "timed";
    // Long tasks are observed rather than frames counted: a frame loop of its own would make the
    // page draw every frame and add that work to what is measured.
    const longTasks: number[] | null = PerformanceObserver.supportedEntryTypes?.includes("longtask") ? [] : null;
    const observer = new PerformanceObserver((list) => {
      if (streaming) for (const entry of list.getEntries()) longTasks?.push(entry.duration);
    });
    if (longTasks) observer.observe({ type: "longtask" });
    let pieces = 0;
    let text = "";
    let streaming = false;
    let completedAt = 0;
    let finishScriptMs = NaN;
    let finishLayoutMs = NaN;

    const client = createStreamChat({
      apiUrl: `${streamOrigin}/api`,
      fetch: (url, init) => fetch(`${url}?rate=${rate}`, init),
      getAuthHeader: async () => ({}),
      resolveIdentity: async () => ({ userId: "bench" }),
      organisationOf: async () => undefined,
    });
    const root = createRoot(document.getElementById("root")!);

    const finishAndFloor = async () => {
      const painted = await afterNextPaint();
      observer.disconnect();
      const shown = {
        messages: document.querySelectorAll('[data-testid="message-assistant"]').length,
        streaming: document.querySelectorAll('[data-testid="message-streaming"]').length,
        chars: document.querySelector('[data-testid="message-assistant"]')?.textContent?.length ?? 0,
      };
      root.unmount();

      // The floor: the same finished message drawn once from nothing, where the screen draws it.
      await afterNextPaint();
      const message = { role: "assistant" as const, content: cleanAgentText(text) };
      const floorRoot = createRoot(document.getElementById("root")!);
      const started = performance.now();
      floorRoot.render(
        <div className="mx-auto flex w-full max-w-3xl flex-col gap-6 px-4 py-6 sm:px-6">
          <MessageView message={message} portalUrl="https://portal.invalid" />
        </div>,
      );
      const floorPainted = await afterNextPaint();
      resolve({
        pieces,
        bytes: text.length,
        longTasks,
        finishPaintedMs: painted - completedAt,
        finishScriptMs,
        finishLayoutMs,
        floorPaintedMs: floorPainted - started,
        shown,
        refreshes,
        refreshCount: refreshes ? refreshes.scriptMs.length : NaN,
      });
    };

    const services: ChatServices = {
      streamChat: async (request, callbacks) => {
        await client(request, {
          ...callbacks,
          onError: (message, code) => {
            reject(new Error(`stream error ${code} ${message}`));
            callbacks.onError?.(message, code);
          },
          onToken: (piece) => {
            streaming = true;
            pieces++;
            text += piece;
            if (variant !== "quiet") callbacks.onToken?.(piece);
          },
          onComplete: (completion) => {
            streaming = false;
            completedAt = performance.now();
            forcedLayoutMs = 0;
            if (variant === "quiet") callbacks.onToken?.(text);
            callbacks.onComplete?.(completion);
            // React renders the completion in a microtask queued by the callback: this one runs after it.
            queueMicrotask(() => {
              finishScriptMs = performance.now() - completedAt;
              if (timed) finishLayoutMs = forcedLayoutMs;
            });
            void finishAndFloor().catch(reject);
          },
        });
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

    // The screen's own refresh spacing, with each refresh timed.
    const refreshes = timed ? { scriptMs: [] as number[], layoutMs: [] as number[], drawnMs: [] as number[] } : null;
    if (timed) timeForcedLayouts();
    const frames = spacedFrames(100);
    const timedFrame = (callback: () => void) =>
      frames.requestFrame(() => {
        const started = performance.now();
        forcedLayoutMs = 0;
        callback();
        // React renders a store update in a microtask queued by the callback: this one runs after it.
        queueMicrotask(() => {
          const rendered = performance.now();
          refreshes?.scriptMs.push(rendered - started);
          refreshes?.layoutMs.push(forcedLayoutMs);
          const channel = new MessageChannel();
          channel.port1.onmessage = () => refreshes?.drawnMs.push(performance.now() - rendered);
          channel.port2.postMessage(null);
        });
      });
    const env = refreshes ? { requestFrame: timedFrame, cancelFrame: frames.cancelFrame } : undefined;
    const screen = <ChatScreen services={services} env={env} />;
    const router = createMemoryRouter(
      [
        { path: "/", element: screen },
        { path: "/c/:id", element: screen },
      ],
      { initialEntries: ["/?q=Write%20the%20quarterly%20sales%20review"] },
    );
    root.render(<RouterProvider router={router} />);
  });

window.checkLayout = checkLayout;
document.title = "ready";
