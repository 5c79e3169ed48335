import { vi } from "vitest";

/** One request as the fake transport received it. */
export interface SentRequest {
  url: string;
  init: RequestInit;
  method: string;
  /** Header names in lower case. */
  headers: Record<string, string>;
  body: string | undefined;
}

/** What the fake answers next: a response, a failure to send, or a function of the request. */
export type Reply = Response | Error | ((request: SentRequest) => Response | Promise<Response>);

export function jsonResponse(body: unknown, status = 200, headers: Record<string, string> = {}): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json", ...headers },
  });
}

export function textResponse(text: string | null, status = 200): Response {
  return new Response(text, { status });
}

/**
 * A fetch-shaped fake (for `serviceFetch` or the web view's fetch) that records every request
 * and answers from a queue, then from `otherwise`. A reply of type Error is thrown, as a fetch
 * that got no answer at all.
 */
export function createFakeTransport(otherwise: Reply = () => jsonResponse({})) {
  const queue: Reply[] = [];
  const requests: SentRequest[] = [];
  const fetch = vi.fn(async (url: string | URL | Request, init: RequestInit = {}): Promise<Response> => {
    const headers: Record<string, string> = {};
    new Headers(init.headers).forEach((value, name) => {
      headers[name] = value;
    });
    const request: SentRequest = {
      url: String(url),
      init,
      method: (init.method ?? "GET").toUpperCase(),
      headers,
      body: typeof init.body === "string" ? init.body : undefined,
    };
    requests.push(request);
    const reply = queue.length > 0 ? queue.shift()! : otherwise;
    if (reply instanceof Error) throw reply;
    if (typeof reply === "function") return reply(request);
    return reply;
  });
  return {
    fetch,
    requests,
    /** Queues answers for the next requests, in order. */
    reply(...replies: Reply[]) {
      queue.push(...replies);
    },
  };
}

export type FakeTransport = ReturnType<typeof createFakeTransport>;
