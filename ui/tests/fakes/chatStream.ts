import type { ChatCallbacks } from "../../chat/stream/types";

/** A body that delivers exactly these byte chunks, one read each. */
export function byteStream(chunks: (string | Uint8Array)[]): ReadableStream<Uint8Array> {
  const encoder = new TextEncoder();
  let i = 0;
  return new ReadableStream<Uint8Array>({
    pull(controller) {
      if (i >= chunks.length) {
        controller.close();
        return;
      }
      const chunk = chunks[i++];
      controller.enqueue(typeof chunk === "string" ? encoder.encode(chunk) : chunk);
    },
  });
}

export function sseResponse(chunks: (string | Uint8Array)[], init: ResponseInit = {}): Response {
  return new Response(byteStream(chunks), {
    status: 200,
    headers: { "Content-Type": "text/event-stream" },
    ...init,
  });
}

/** Records every callback in order, as [name, ...args]. */
export function recorder() {
  const calls: unknown[][] = [];
  const cb = (name: string) => (...args: unknown[]) => void calls.push([name, ...args]);
  const callbacks: Required<ChatCallbacks> = {
    onToken: cb("token"),
    onThinking: cb("thinking"),
    onToolStart: cb("toolStart"),
    onToolComplete: cb("toolComplete"),
    onEvent: cb("event"),
    onPlan: cb("plan"),
    onProgress: cb("progress"),
    onFinding: cb("finding"),
    onComplete: cb("complete"),
    onError: cb("error"),
  };
  const of = (name: string) => calls.filter((c) => c[0] === name);
  return { calls, callbacks, of, tokens: () => of("token").map((c) => c[1]) };
}
