/**
 * The guest side of the host's HTTP forwarding: a `fetch` whose request is made natively by
 * the host (so the web view's cross-origin rules do not apply) and whose response is a
 * standard `Response` with a streaming body, pulled from the host piece by piece.
 *
 * Only addresses on the host's allow-list can be reached; anything the host refuses or
 * cannot reach rejects, so the caller can fall back to the web view's own fetch.
 */
import { HostError, invoke } from "../core";
import { base64ToBytes, bytesToBase64 } from "./base64";

interface SendAnswer {
  id: number;
}
interface HeadAnswer {
  status: number;
  statusText: string;
  headers: [string, string][];
  url: string;
}
type ReadAnswer = { done: false; chunk: string } | { done: true };

/** Statuses whose responses never carry a body. */
export const NULL_BODY_STATUSES: ReadonlySet<number> = new Set([101, 103, 204, 205, 304]);

export const CANCELLED_MESSAGE = "Request cancelled";

/**
 * Big bodies keep a few reads in flight, so the bridge's round trips overlap; small pieces
 * (event streams, JSON) use one read at a time.
 */
const PIPELINE_DEPTH = 4;
const BIG_PIECE_BYTES = 256 * 1024;

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("The operation was aborted.", "AbortError");
}

function toHeaders(pairs: [string, string][]): Headers {
  const headers = new Headers();
  for (const [name, value] of pairs) {
    try {
      headers.append(name, value);
    } catch {
      // A header the web view cannot represent is left out rather than failing the response.
    }
  }
  return headers;
}

/** Response refuses statuses outside 200..599 (101, 103); those keep their real status. */
function makeResponse(body: ReadableStream<Uint8Array> | null, head: HeadAnswer, requestUrl: string): Response {
  const plain = head.status >= 200 && head.status <= 599;
  const response = new Response(body, {
    status: plain ? head.status : 200,
    statusText: head.statusText,
    headers: toHeaders(head.headers),
  });
  const own = (name: string, value: unknown) => Object.defineProperty(response, name, { value, configurable: true });
  if (!plain) {
    own("status", head.status);
    own("ok", false);
  }
  own("url", head.url);
  own("redirected", head.url !== requestUrl);
  return response;
}

export async function fetch(input: string | URL | Request, init: RequestInit = {}): Promise<Response> {
  const signal = init.signal ?? (input instanceof Request ? input.signal : undefined) ?? undefined;
  if (signal?.aborted) throw abortReason(signal);

  // The standard Request does the normalising: method case, a content type for text bodies,
  // relative addresses, bodies of every kind the web view accepts.
  const request = new Request(input, { ...init, signal: undefined });
  const args: Record<string, unknown> = {
    method: request.method,
    url: request.url,
    headers: [...request.headers.entries()],
  };
  if (request.method !== "GET" && request.method !== "HEAD" && request.body !== null) {
    args.body = bytesToBase64(new Uint8Array(await request.arrayBuffer()));
  }
  if (signal?.aborted) throw abortReason(signal);

  const { id } = await invoke<SendAnswer>("http.send", args);

  let phase: "head" | "body" | "finished" = "head";
  let failBody: ((reason: unknown) => void) | undefined;
  let rejectHead: ((reason: unknown) => void) | undefined;
  const onAbort = () => {
    if (phase === "head") {
      void invoke("http.cancel", { id }).catch(() => {});
      rejectHead?.(abortReason(signal!));
    } else if (phase === "body") {
      void invoke("http.cancel_body", { id }).catch(() => {});
      failBody?.(new HostError(CANCELLED_MESSAGE, "http.read", "cancelled"));
    }
    phase = "finished";
  };
  signal?.addEventListener("abort", onAbort, { once: true });
  const finish = () => {
    phase = "finished";
    signal?.removeEventListener("abort", onAbort);
  };

  let head: HeadAnswer;
  try {
    head = await new Promise<HeadAnswer>((resolve, reject) => {
      rejectHead = reject;
      invoke<HeadAnswer>("http.head", { id }).then(resolve, reject);
    });
  } catch (error) {
    finish();
    throw error;
  }

  if (NULL_BODY_STATUSES.has(head.status) || request.method === "HEAD") {
    finish();
    if (request.method === "HEAD" && !NULL_BODY_STATUSES.has(head.status)) {
      void invoke("http.cancel_body", { id }).catch(() => {});
    }
    return makeResponse(null, head, request.url);
  }

  phase = "body";
  const inflight: Promise<ReadAnswer>[] = [];
  let depth = 1;
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      failBody = (reason) => {
        try {
          controller.error(reason);
        } catch {
          // already closed
        }
      };
    },
    async pull(controller) {
      if (phase !== "body") return;
      while (inflight.length < depth) {
        const read = invoke<ReadAnswer>("http.read", { id });
        read.catch(() => {}); // reads still in flight when the body ends are not needed
        inflight.push(read);
      }
      let answer: ReadAnswer;
      try {
        answer = await inflight.shift()!;
      } catch (error) {
        if (phase !== "body") return; // the abort already ended the stream
        finish();
        controller.error(error);
        return;
      }
      if (phase !== "body") return;
      if (answer.done) {
        finish();
        controller.close();
      } else {
        const bytes = base64ToBytes(answer.chunk);
        depth = bytes.length >= BIG_PIECE_BYTES ? PIPELINE_DEPTH : 1;
        controller.enqueue(bytes);
      }
    },
    cancel() {
      if (phase === "body") void invoke("http.cancel_body", { id }).catch(() => {});
      finish();
    },
  });
  return makeResponse(body, head, request.url);
}
