import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CANCELLED_MESSAGE, fetch as hostFetch } from "./index";
import { bytesToBase64 } from "./base64";

/** A stand-in for the host's http.* ops, with heads and body pieces released by the test. */
class FakeHost {
  calls: { op: string; args: Record<string, unknown> }[] = [];
  refuse: string | null = null;
  private heads = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  private reads = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }[]>();
  maxWaitingReads = 0;
  private pieces = new Map<number, (string | null)[]>();
  private nextId = 1;

  invoke = vi.fn(async (op: string, args: Record<string, unknown>) => {
    this.calls.push({ op, args });
    const id = args.id as number;
    switch (op) {
      case "http.send":
        if (this.refuse) throw new Error(this.refuse);
        return { id: this.nextId++ };
      case "http.head":
        return new Promise((resolve, reject) => this.heads.set(id, { resolve, reject }));
      case "http.read": {
        const queued = this.pieces.get(id);
        if (queued?.length) return this.answer(queued.shift()!);
        return new Promise((resolve, reject) => {
          const waiting = [...(this.reads.get(id) ?? []), { resolve, reject }];
          this.reads.set(id, waiting);
          this.maxWaitingReads = Math.max(this.maxWaitingReads, waiting.length);
        });
      }
      case "http.cancel":
      case "http.cancel_body":
        this.heads.get(id)?.reject(new Error(CANCELLED_MESSAGE));
        for (const r of this.reads.get(id) ?? []) r.reject(new Error(CANCELLED_MESSAGE));
        this.reads.delete(id);
        return null;
      default:
        throw new Error(`unexpected op ${op}`);
    }
  });

  private answer(piece: string | null) {
    return piece === null ? { done: true } : { done: false, chunk: bytesToBase64(new TextEncoder().encode(piece)) };
  }
  sendHead(id: number, status = 200, headers: [string, string][] = [["content-type", "text/plain"]], url?: string) {
    this.heads.get(id)!.resolve({ status, statusText: status === 200 ? "OK" : "", headers, url: url ?? this.urlOf(id) });
  }
  failHead(id: number, message: string) {
    this.heads.get(id)!.reject(new Error(message));
  }
  /** Queues a body piece (null ends the body), answering a waiting read first. */
  piece(id: number, text: string | null) {
    const waiting = this.reads.get(id)?.shift();
    if (waiting) {
      waiting.resolve(this.answer(text));
    } else {
      this.pieces.set(id, [...(this.pieces.get(id) ?? []), text]);
    }
  }
  ops() {
    return this.calls.map((c) => c.op);
  }
  private urlOf(id: number) {
    return this.calls.filter((c) => c.op === "http.send")[id - 1].args.url as string;
  }
}

const tick = () => new Promise((r) => setTimeout(r, 0));
let host: FakeHost;

beforeEach(() => {
  host = new FakeHost();
  (window as unknown as Record<string, unknown>).__VELMORA_INTERNALS__ = { invoke: host.invoke };
});
afterEach(() => {
  delete (window as unknown as Record<string, unknown>).__VELMORA_INTERNALS__;
});

describe("host fetch", () => {
  it("returns a standard response whose body streams piece by piece", async () => {
    const pending = hostFetch("https://localhost:8443/api/ai/chat", { headers: { "X-Appwrite-JWT": "t" } });
    await tick();
    expect(host.calls[0]).toEqual({
      op: "http.send",
      args: { method: "GET", url: "https://localhost:8443/api/ai/chat", headers: [["x-appwrite-jwt", "t"]] },
    });
    host.sendHead(1, 200, [["content-type", "text/event-stream"], ["x-trace", "a"]]);
    const response = await pending;
    expect(response.status).toBe(200);
    expect(response.ok).toBe(true);
    expect(response.headers.get("content-type")).toBe("text/event-stream");
    expect(response.url).toBe("https://localhost:8443/api/ai/chat");

    const reader = response.body!.getReader();
    const decoder = new TextDecoder();
    const first = reader.read();
    host.piece(1, "event: text\n");
    expect(decoder.decode((await first).value)).toBe("event: text\n");
    host.piece(1, "data: hi\n\n");
    expect(decoder.decode((await reader.read()).value)).toBe("data: hi\n\n");
    host.piece(1, null);
    expect((await reader.read()).done).toBe(true);
  });

  it("sends method, headers and a base64 body, and reads whole bodies as JSON", async () => {
    const pending = hostFetch("https://localhost:8443/api/x", {
      method: "post",
      body: JSON.stringify({ a: "é" }),
      headers: [["Content-Type", "application/json"]],
    });
    await tick();
    const sent = host.calls[0].args;
    expect(sent.method).toBe("POST");
    expect(sent.headers).toEqual([["content-type", "application/json"]]);
    expect(new TextDecoder().decode(Uint8Array.from(atob(sent.body as string), (c) => c.charCodeAt(0)))).toBe('{"a":"é"}');
    host.sendHead(1, 201, [["content-type", "application/json"]], "https://localhost:8443/api/y");
    host.piece(1, '{"ok":');
    host.piece(1, "true}");
    host.piece(1, null);
    const response = await pending;
    expect(response.status).toBe(201);
    expect(response.redirected).toBe(true);
    expect(await response.json()).toEqual({ ok: true });
  });

  it("fails at once for an already aborted signal, without asking the host", async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(hostFetch("https://localhost:8443/api/x", { signal: controller.signal })).rejects.toMatchObject({
      name: "AbortError",
    });
    expect(host.calls).toEqual([]);
  });

  it("fails and cancels the request when aborted before the head", async () => {
    const controller = new AbortController();
    const pending = hostFetch("https://localhost:8443/api/x", { signal: controller.signal });
    await tick();
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    expect(host.ops()).toContain("http.cancel");
  });

  it('ends the body with "Request cancelled" when aborted while it is read', async () => {
    const controller = new AbortController();
    const pending = hostFetch("https://localhost:8443/api/x", { signal: controller.signal });
    await tick();
    host.sendHead(1);
    const reader = (await pending).body!.getReader();
    host.piece(1, "part");
    await reader.read();
    const next = reader.read();
    controller.abort();
    await expect(next).rejects.toThrow(CANCELLED_MESSAGE);
    expect(host.ops()).toContain("http.cancel_body");
  });

  it("rejects when the host refuses the address", async () => {
    host.refuse = "address not allowed: https://evil.example";
    await expect(hostFetch("https://evil.example/")).rejects.toThrow("address not allowed");
  });

  it("rejects when the host fails before the head", async () => {
    const pending = hostFetch("https://localhost:8443/api/x");
    await tick();
    host.failHead(1, "network error: Could not connect to server");
    await expect(pending).rejects.toThrow("network error");
  });

  it("keeps several reads in flight for big bodies and puts the pieces back in order", async () => {
    const pending = hostFetch("https://localhost:8443/api/export");
    await tick();
    host.sendHead(1);
    const response = await pending;
    const big = (c: string) => c.repeat(300 * 1024);
    const text = response.text();
    host.piece(1, big("a"));
    await tick();
    for (const c of ["b", "c", "d"]) host.piece(1, big(c));
    host.piece(1, null);
    await tick();
    host.piece(1, null); // reads still in flight after the end see the end as well
    host.piece(1, null);
    host.piece(1, null);
    expect(await text).toBe(big("a") + big("b") + big("c") + big("d"));
    expect(host.maxWaitingReads).toBeGreaterThan(1);
  });

  it.each([101, 103, 204, 205, 304])("gives no body for status %i", async (status) => {
    const pending = hostFetch("https://localhost:8443/api/x");
    await tick();
    host.sendHead(1, status, []);
    const response = await pending;
    expect(response.status).toBe(status);
    expect(response.body).toBeNull();
    expect(host.ops()).not.toContain("http.read");
  });

  it("tells the host when the reader cancels the body", async () => {
    const pending = hostFetch("https://localhost:8443/api/x");
    await tick();
    host.sendHead(1);
    await (await pending).body!.cancel();
    expect(host.ops()).toContain("http.cancel_body");
  });
});
