// The web-view half of the benchmark: the same comparison inside a browser engine, through the
// interface's real profileFile (a module worker for files this large) and its direct path.
import Papa from "papaparse";
import { inferSchema, initParser } from "udsv";
import { profileFile } from "../../../ui/data/table/profileFile";
import { profileCsvStreamAsText, profileCsvText } from "../../../ui/data/table/profile";
import { profileCsvBytes, profileCsvSlices, profileCsvStream } from "../../../ui/data/table/profileBytes";
import { ROADS } from "./roads";
import { profileBlob } from "../../../ui/data/table/profileJob";
// @ts-expect-error plain JavaScript module shared with the Node runner
import { casesFor } from "../generate.mjs";

interface Figures {
  [runner: string]: number[];
}

async function time(run: () => unknown | Promise<unknown>): Promise<number> {
  const started = performance.now();
  await run();
  return performance.now() - started;
}

interface Prepared {
  text: string;
  file: File;
  /** The file's bytes, read beforehand only for the runners that profile bytes already in memory. */
  bytes: ArrayBuffer | null;
}

/** Runners that take the bytes read before the run, so the profile's own memory shows without the read's. */
const NEEDS_BYTES = new Set(["profile (bytes in memory)"]);

// Where the benchmark serves the inputs: this page's server, or (?data=<origin>) another one,
// for a page that its own server cannot give them, such as the host's velmora:// one.
const DATA_ORIGIN = new URLSearchParams(location.search).get("data") ?? "";
const CASES: { name: string }[] = casesFor(new URLSearchParams(location.search).has("large"));

/** The runner's input, served by the benchmark as a file so that making it leaves no garbage here. */
async function prepare(caseIndex: number, withBytes = false): Promise<Prepared> {
  const response = await fetch(`${DATA_ORIGIN}/data/case-${caseIndex}.csv`);
  if (!response.ok) throw new Error(`input ${caseIndex}: HTTP ${response.status}`);
  const blob = await response.blob();
  const file = new File([blob], "bench.csv", { type: "text/csv" });
  // Every runner starts from the same flat decoded text, as a file read gives it.
  return { text: await file.text(), file, bytes: withBytes ? await file.arrayBuffer() : null };
}

// One worker for the roads, kept warm between runs as profileFile's is.
let roadWorker: Worker | null = null;
let nextJob = 1;
const jobs = new Map<number, { resolve(rows: number): void; reject(error: Error): void }>();

function inRoadWorker(road: string, file: Blob): Promise<number> {
  if (roadWorker === null) {
    roadWorker = new Worker(new URL("./roadWorker.ts", import.meta.url), { type: "module" });
    roadWorker.onmessage = (event: MessageEvent<{ id: number; ok: boolean; rows?: number; message?: string }>) => {
      const job = jobs.get(event.data.id);
      jobs.delete(event.data.id);
      if (event.data.ok) job?.resolve(event.data.rows as number);
      else job?.reject(new Error(event.data.message));
    };
  }
  const id = nextJob++;
  return new Promise((resolve, reject) => {
    jobs.set(id, { resolve, reject });
    (roadWorker as Worker).postMessage({ id, road, file });
  });
}

const ROAD_RUNNERS: Record<string, (input: Prepared) => unknown> = {};
for (const [road, run] of Object.entries(ROADS)) {
  ROAD_RUNNERS[`road ${road} (main)`] = ({ file }) => run(file);
  ROAD_RUNNERS[`road ${road} (worker)`] = ({ file }) => inRoadWorker(road, file);
}

const RUNNERS: Record<string, (input: Prepared) => unknown> = {
  "profileFile (worker)": ({ file }) => profileFile(file),
  // What profileFile does when no worker can run.
  "profile (main thread)": ({ file }) => profileBlob("bench", file),
  // Where the time goes: the bytes read and profiled whole or as a stream, and the text road
  // (the file decoded, then profiled from the text) over the same file.
  // The memory runs' floor: what running anything at all in a fresh page adds; and with the
  // profiling worker started, for a 1 MiB file of one short column (its read included).
  nothing: () => 0,
  "profileFile (worker) on 1 MiB of one column": () => profileFile(new File(["n\n" + "7\n".repeat(1 << 19)], "one.csv", { type: "text/csv" })),
  "read: file.arrayBuffer()": async ({ file }) => (await file.arrayBuffer()).byteLength,
  "profile (stream)": ({ file }) => profileCsvStream("bench", file.stream()),
  "profile (slices)": ({ file }) => profileCsvSlices("bench", file),
  "profile (bytes in memory)": ({ bytes }) => profileCsvBytes("bench", bytes as ArrayBuffer),
  "read: file.text()": async ({ file }) => (await file.text()).length,
  "text road: profile text only": ({ text }) => profileCsvText("bench", text),
  "text road: file.text() + profile": async ({ file }) => profileCsvText("bench", await file.text()),
  "text road: stream": ({ file }) => profileCsvStreamAsText("bench", file.stream()),
  // Like for like: the profiler never holds the rows either.
  "papaparse (row callback)": ({ text }) => {
    let rows = 0;
    Papa.parse(text, { step: () => void rows++ });
    return rows;
  },
  udsv: ({ text }) => initParser(inferSchema(text)).stringArrs(text),
  ...ROAD_RUNNERS,
};

/** The runners named (all when none are): the benchmark's reference, uDSV, always among them. */
function chosen(names: string[] | null): string[] {
  const all = Object.keys(RUNNERS);
  if (names === null || names.length === 0) return all;
  return all.filter((name) => name === "udsv" || names.includes(name));
}

const PAUSE_MS = Number(new URLSearchParams(location.search).get("pause") ?? "100");

// Each of the runners is timed beside a uDSV run of its own: the runner first in even rounds,
// uDSV first in odd ones, so each pays for the other's garbage (collected in whichever run comes
// next) equally often, and a drift in the machine's speed falls on both. The runners go in
// reverse order every other round for the same reason.
async function bench(rounds: number, names: string[] | null = null) {
  const results: { name: string; mib: number; ms: Figures; refs: Figures }[] = [];
  const order = chosen(names).filter((name) => name !== "udsv");
  for (let index = 0; index < CASES.length; index++) {
    const input = await prepare(index, order.some((name) => NEEDS_BYTES.has(name)));
    const ms: Figures = Object.fromEntries([...order, "udsv"].map((name) => [name, []]));
    const refs: Figures = Object.fromEntries(order.map((name) => [name, []]));
    for (let round = 0; round < rounds; round++) {
      for (const name of round % 2 === 0 ? order : [...order].reverse()) {
        for (const who of round % 2 === 0 ? [name, "udsv"] : ["udsv", name]) {
          // A pause before each run lets the engine's timed collections and sweeping happen
          // outside the next run's time where they can.
          await new Promise((resolve) => setTimeout(resolve, PAUSE_MS));
          const took = await time(() => RUNNERS[who](input));
          ms[who].push(took);
          if (who === "udsv") refs[name].push(took);
        }
      }
    }
    results.push({ name: CASES[index].name, mib: input.file.size / 1048576, ms, refs });
  }
  return results;
}

// Memory runs: one runner once in a fresh page, the Node side reading the renderer's peak RSS.
let prepared: Prepared | null = null;
let kept: unknown = null;

// The --huge run: the file fetched as a Blob (never as text), then profileFile once.
let huge: File | null = null;

const api = {
  bench,
  async prepareHuge() {
    const response = await fetch(`${DATA_ORIGIN}/data/huge.csv`);
    huge = new File([await response.blob()], "huge.csv", { type: "text/csv" });
    return huge.size;
  },
  async runHuge() {
    const started = performance.now();
    const profile = await profileFile(huge as File);
    return { ms: performance.now() - started, rows: profile.rowCount };
  },
  runners: (names: string[] | null = null) => chosen(names),
  async prepare(caseIndex: number, runner = "") {
    prepared = await prepare(caseIndex, NEEDS_BYTES.has(runner));
    return prepared.file.size;
  },
  async runOnce(name: string) {
    kept = await RUNNERS[name](prepared as Prepared);
    return kept !== null;
  },
};

Object.assign(window, api);
document.title = "ready";
