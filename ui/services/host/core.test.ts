import { afterEach, describe, expect, it } from "vitest";
import { HostError, type HostOp, invoke } from "./core";

afterEach(() => {
  delete (window as unknown as Record<string, unknown>).__VELMORA_INTERNALS__;
});

describe("invoke", () => {
  it("passes the op and its arguments to the bridge and returns its answer", async () => {
    const seen: unknown[] = [];
    (window as unknown as Record<string, unknown>).__VELMORA_INTERNALS__ = {
      invoke: async (op: string, args: unknown) => (seen.push([op, args]), 42),
    };
    await expect(invoke("store.length", { rid: "a" })).resolves.toBe(42);
    expect(seen).toEqual([["store.length", { rid: "a" }]]);
  });

  it("turns the host's refusal into a HostError with its text", async () => {
    (window as unknown as Record<string, unknown>).__VELMORA_INTERNALS__ = {
      invoke: async () => Promise.reject("op not permitted: log.write"),
    };
    const error = await invoke("log.write" as HostOp).catch((e) => e);
    expect(error).toBeInstanceOf(HostError);
    expect(error).toMatchObject({ message: "op not permitted: log.write", op: "log.write", code: "failed" });
  });

  it("keeps the host's error code, and only the codes the host has", async () => {
    const failWith = (code: unknown) => {
      (window as unknown as Record<string, unknown>).__VELMORA_INTERNALS__ = {
        invoke: async () => Promise.reject(Object.assign(new Error("Request cancelled"), { code })),
      };
    };
    for (const [given, kept] of [
      ["cancelled", "cancelled"],
      ["refused", "refused"],
      ["toString", "failed"],
      [7, "failed"],
    ] as const) {
      failWith(given);
      await expect(invoke("http.head")).rejects.toMatchObject({ code: kept, message: "Request cancelled" });
    }
  });

  it("rejects without a bridge, or with an empty one", async () => {
    await expect(invoke("http.send")).rejects.toMatchObject({ code: "unavailable" });
    (window as unknown as Record<string, unknown>).__VELMORA_INTERNALS__ = null;
    await expect(invoke("http.send")).rejects.toBeInstanceOf(HostError);
  });
});
