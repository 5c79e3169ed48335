import { Blob as NodeBlob } from "node:buffer";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BUFFERS_MIN_BYTES, handleProfileRequest, profileBlob, WHOLE_READ_MAX_BYTES, type ProfileRequest } from "./profileJob";
import { profileCsvBytesAsText } from "./profile";
import { profileCsvBytes } from "./profileBytes";
import { profileFile, stopProfileWorker, WORKER_MIN_BYTES } from "./profileFile";
import { memoryFile, unreadableFile } from "../fixtures/testFiles";

function bigCsv(): string {
  const lines = ["id,amount,when,note"];
  for (let i = 0, size = 0; size < WORKER_MIN_BYTES + 10; i++) {
    const line = `${i},"${(i % 977) * 3.5}",2024-02-${String((i % 28) + 1).padStart(2, "0")},"n ""${i % 40}"", ok"`;
    lines.push(line);
    size += line.length + 1;
  }
  return lines.join("\n");
}

/** A stand-in for the browser's Worker that runs the real handler, with structured cloning both ways. */
class LoopbackWorker {
  static created: LoopbackWorker[] = [];
  static failLoad = false;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  onmessageerror: (() => void) | null = null;
  terminated = false;
  constructor(readonly url: URL, readonly options: WorkerOptions) {
    LoopbackWorker.created.push(this);
  }
  postMessage(data: ProfileRequest, transfer: Transferable[] = []) {
    const copy = structuredClone(data, { transfer });
    setTimeout(async () => {
      if (LoopbackWorker.failLoad) {
        this.onerror?.({ message: "module script failed", preventDefault() {} } as ErrorEvent);
        return;
      }
      this.onmessage?.({ data: structuredClone(await handleProfileRequest(copy)) } as MessageEvent);
    }, 0);
  }
  terminate() {
    this.terminated = true;
  }
}

afterEach(() => {
  stopProfileWorker();
  vi.unstubAllGlobals();
  LoopbackWorker.created = [];
  LoopbackWorker.failLoad = false;
});

describe("profiling off the interface thread", () => {
  it("the worker's handler answers with the direct result, also after cloning", async () => {
    const bytes = new TextEncoder().encode("__proto__,a,a\n1,2,3\n").buffer;
    const reply = structuredClone(await handleProfileRequest({ id: 7, sourceName: "s", bytes }));
    expect(reply).toEqual({ id: 7, ok: true, profile: profileCsvBytes("s", bytes) });
    if (reply.ok) expect(Object.getOwnPropertyDescriptor(reply.profile.preview[0], "__proto__")?.value).toBe("1");
  });

  it("the worker's handler reports a file it cannot read by the error's name and message", async () => {
    const file = { arrayBuffer: () => Promise.reject(new DOMException("gone", "NotReadableError")) } as unknown as Blob;
    expect(await handleProfileRequest({ id: 3, sourceName: "s", file })).toEqual({ id: 3, ok: false, name: "NotReadableError", message: "gone" });
  });

  it("passes the original read error of a large file on", async () => {
    vi.stubGlobal("Worker", LoopbackWorker);
    const file = { ...unreadableFile("big.csv"), size: WORKER_MIN_BYTES * 2 };
    await expect(profileFile(file)).rejects.toMatchObject({ name: "NotReadableError" });
  });

  it("profiles large CSV files in one module worker, each reply reaching its own caller", async () => {
    vi.stubGlobal("Worker", LoopbackWorker);
    const text = bigCsv();
    const other = text.replace("id,amount", "key,total");
    const [first, second] = await Promise.all([profileFile(memoryFile("big.csv", text)), profileFile(memoryFile("other.csv", other))]);
    expect(LoopbackWorker.created).toHaveLength(1);
    expect(LoopbackWorker.created[0].options).toEqual({ type: "module" });
    expect(LoopbackWorker.created[0].url.pathname).toMatch(/profile\.worker\.ts$/);
    expect(first).toEqual(profileCsvBytes("big", new TextEncoder().encode(text)));
    expect(second).toEqual(profileCsvBytes("other", new TextEncoder().encode(other)));
    expect(first.fields.map((f) => f.kind)).toEqual(["number", "number", "date", "text"]);
    expect(LoopbackWorker.created[0].terminated).toBe(false);
    stopProfileWorker();
    expect(LoopbackWorker.created[0].terminated).toBe(true);
  });

  it("keeps small files on this thread", async () => {
    vi.stubGlobal("Worker", LoopbackWorker);
    await profileFile(memoryFile("small.csv", "a\n1\n"));
    expect(LoopbackWorker.created).toHaveLength(0);
  });

  // Last in this file: a worker that failed to load is not tried again by this module.
  it("falls back to the direct call when the worker cannot load, and stops asking", async () => {
    vi.stubGlobal("Worker", LoopbackWorker);
    LoopbackWorker.failLoad = true;
    const text = bigCsv();
    expect(await profileFile(memoryFile("big.csv", text))).toEqual(profileCsvBytes("big", new TextEncoder().encode(text)));
    expect(LoopbackWorker.created[0].terminated).toBe(true);
    await profileFile(memoryFile("again.csv", text));
    expect(LoopbackWorker.created).toHaveLength(1);
  });
});

describe("profileBlob", () => {
  const WEBKIT = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15";
  const CHROMIUM = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
  const HEADLESS = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/120.0.0.0 Safari/537.36";
  // WebKit reads every file by slices and frees each once read. Chromium reads a file of some
  // megabytes through two buffers, and whole or by slices where its stream cannot fill them.
  // Elsewhere a file past the size line is read by slices, so it is never held whole, a smaller
  // one is read whole, and nothing is freed early (in V8 that would slow every typed array down).
  it.each([
    ["Chromium", CHROMIUM, BUFFERS_MIN_BYTES - 1, true, "arrayBuffer", false],
    ["Chromium", CHROMIUM, BUFFERS_MIN_BYTES, true, "stream", false],
    ["Chromium", CHROMIUM, WHOLE_READ_MAX_BYTES + 1, true, "stream", false],
    ["headless Chromium", HEADLESS, WHOLE_READ_MAX_BYTES, true, "stream", false],
    ["Chromium without byte streams", CHROMIUM, WHOLE_READ_MAX_BYTES, false, "arrayBuffer", false],
    ["Chromium without byte streams", CHROMIUM, WHOLE_READ_MAX_BYTES + 1, false, "slice", false],
    ["an unknown engine", "", 100, true, "arrayBuffer", false],
    ["an unknown engine", "", WHOLE_READ_MAX_BYTES + 1, true, "slice", false],
    ["WebKit", WEBKIT, 100, true, "slice", true],
    ["WebKit", WEBKIT, WHOLE_READ_MAX_BYTES + 1, true, "slice", true],
  ])("in %s a file of %i bytes (byte stream: %s) is read through %s, with the same profile", async (_engine, userAgent, size, byob, road, freed) => {
    vi.stubGlobal("navigator", { userAgent });
    const bytes = new TextEncoder().encode("\ufeffid,name\n1,\"a, b\"\n2,é\n");
    const used: string[] = [];
    const released: ArrayBuffer[] = [];
    const track = (buffer: ArrayBuffer) => Object.assign(buffer, { transfer: () => (released.push(buffer), new ArrayBuffer(0)) });
    const blob = {
      size,
      arrayBuffer: async () => (used.push("arrayBuffer"), track(bytes.slice().buffer)),
      slice: (from: number, to: number) => {
        used.push("slice");
        return { arrayBuffer: async () => track(await new NodeBlob([bytes]).slice(from, to).arrayBuffer()) };
      },
      // A stream that is not a byte stream cannot fill given buffers: nothing is read from it.
      stream: () => (byob ? (used.push("stream"), new NodeBlob([bytes]).stream()) : new ReadableStream()),
    } as unknown as Blob;
    expect(await profileBlob("s", blob)).toStrictEqual(profileCsvBytesAsText("s", bytes));
    expect(new Set(used)).toEqual(new Set([road]));
    expect(released.length > 0).toBe(freed);
  });
});
