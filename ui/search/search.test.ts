import { describe, expect, it, vi } from "vitest";
import { matchCommands } from "./commands";
import { DebouncedSearch, type SearchOutcome, type Timers } from "./debounced";
import { hitPath, normaliseHits, searchPath } from "./searchApi";
import { foundMessageIndex } from "./useFoundMessage";

function manualTimers() {
  const pending = new Map<number, () => void>();
  let next = 0;
  const timers: Timers = {
    setTimeout: (fn) => {
      pending.set(++next, fn);
      return next;
    },
    clearTimeout: (h) => void pending.delete(h as number),
  };
  const flush = () => {
    const due = [...pending.values()];
    pending.clear();
    due.forEach((fn) => fn());
  };
  return { timers, flush, pending };
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("DebouncedSearch", () => {
  it("asks once the typing pauses, for the latest text only", async () => {
    const { timers, flush, pending } = manualTimers();
    const run = vi.fn(async (q: string) => `hits for ${q}`);
    const seen: SearchOutcome<string>[] = [];
    const s = new DebouncedSearch(run, (o) => seen.push(o), 150, timers);
    s.update("r");
    s.update("re");
    s.update("rev ");
    expect(pending.size).toBe(1);
    flush();
    await Promise.resolve();
    await Promise.resolve();
    expect(run.mock.calls).toEqual([["rev "]]);
    expect(seen.at(-1)).toEqual({ status: "done", query: "rev", result: "hits for rev " });
  });

  it("drops an answer that arrives after newer text, and anything after clearing or cancelling", async () => {
    const { timers, flush } = manualTimers();
    const answers = new Map<string, ReturnType<typeof deferred<string>>>();
    const run = (q: string) => {
      const d = deferred<string>();
      answers.set(q, d);
      return d.promise;
    };
    const seen: SearchOutcome<string>[] = [];
    const s = new DebouncedSearch(run, (o) => seen.push(o), 150, timers);
    s.update("north");
    flush();
    s.update("north region");
    flush();
    answers.get("north region")!.resolve("new");
    answers.get("north")!.resolve("old");
    await new Promise((r) => setTimeout(r, 0));
    expect(seen.filter((o) => o.status === "done")).toEqual([{ status: "done", query: "north region", result: "new" }]);

    s.update("south");
    flush();
    s.update("   ");
    expect(seen.at(-1)).toEqual({ status: "idle" });
    answers.get("south")!.reject(new Error("late"));
    s.update("east");
    flush();
    s.cancel();
    answers.get("east")!.resolve("too late");
    await new Promise((r) => setTimeout(r, 0));
    expect(seen.at(-1)).toEqual({ status: "loading", query: "east" });
  });

  it("hands over a failure of the latest text", async () => {
    const { timers, flush } = manualTimers();
    const seen: SearchOutcome<string>[] = [];
    const s = new DebouncedSearch(() => Promise.reject(new Error("down")), (o) => seen.push(o), 150, timers);
    s.update("x");
    flush();
    await new Promise((r) => setTimeout(r, 0));
    expect(seen.at(-1)).toMatchObject({ status: "failed", query: "x" });
  });
});

describe("matchCommands", () => {
  it.each([
    ["", 9],
    ["hist", ["History"]],
    ["HISTORY", ["History"]],
    ["go rep", ["Reports"]],
    ["new", ["New chat"]],
    ["log out", ["Sign out"]],
    ["séttings", ["Settings"]],
    ["feed", ["AI Feed"]],
    ["nothing like it", []],
    ["\"*NEAR", []],
  ])("%j finds %j", (typed, expected) => {
    const labels = matchCommands(typed).map((c) => c.label);
    if (typeof expected === "number") expect(labels).toHaveLength(expected);
    else expect(labels).toEqual(expected);
  });
});

describe("search answers", () => {
  it("keeps well-formed hits only and opens each where it lives", () => {
    const hits = normaliseHits({
      hits: [
        { kind: "message", id: "c1", title: "Sales", snippet: [{ text: "the ", mark: false }, { text: "north", mark: true }], open: { conversationId: "c1", messageIndex: 3, role: "assistant" } },
        { kind: "conversation", id: "c 2", title: "Plans", snippet: [] },
        { kind: "report", id: "r1", title: "Q3", snippet: [{ text: "<b>x</b>", mark: "yes" }] },
        { kind: "insight", id: "i1", title: "Drop" },
        { kind: "document", id: "d1", title: "Policy.pdf", open: { documentId: "d1", datasetId: "kb 1" } },
        { kind: "document", id: "d2", title: "Old.pdf" },
        { kind: "message", id: "c3", open: { conversationId: "c3", messageIndex: -1 } },
        { kind: "secret", id: "x" },
        { kind: "report" },
        null,
        "text",
      ],
    });
    expect(hits.map(hitPath)).toEqual(["/c/c1?message=3", "/c/c%202", "/reports?report=r1", "/feed?insight=i1", "/knowledge?base=kb%201&document=d1", "/knowledge?document=d2", "/c/c3"]);
    expect(hits[0].snippet).toEqual([{ text: "the ", mark: false }, { text: "north", mark: true }]);
    expect(hits[2].snippet).toEqual([{ text: "<b>x</b>", mark: false }]);
    expect(normaliseHits({ hits: "no" })).toEqual([]);
    expect(normaliseHits(null)).toEqual([]);
  });

  it("sends the words as typed in the query string", () => {
    expect(searchPath('a&b "c" #d', ["conversation", "message"], 20)).toBe(
      "/search?q=a%26b+%22c%22+%23d&kinds=conversation%2Cmessage&limit=20",
    );
  });

  it.each([
    ["?message=3", 3],
    ["?message=0&x=1", 0],
    ["?message=-1", null],
    ["?message=3e2", null],
    ["?message=", null],
    ["", null],
  ])("the address %j names message %j", (search, index) => {
    expect(foundMessageIndex(search)).toBe(index);
  });
});
