// The web-view half of the benchmark: the same comparison inside a browser engine, through the
// interface's real profileFile (a module worker for files this large) and its direct path.
import Papa from "papaparse";
import { inferSchema, initParser } from "udsv";
import { profileFile } from "../../../ui/data/table/profileFile";
import { profileCsvStream, profileCsvText } from "../../../ui/data/table/profile";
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
}

// Where the benchmark serves the inputs: this page's server, or (?data=<origin>) another one,
// for a page that its own server cannot give them, such as the host's velmora:// one.
const DATA_ORIGIN = new URLSearchParams(location.search).get("data") ?? "";
const CASES: { name: string }[] = casesFor(new URLSearchParams(location.search).has("large"));

/** The runner's input, served by the benchmark as a file so that making it leaves no garbage here. */
async function prepare(caseIndex: number): Promise<Prepared> {
  const response = await fetch(`${DATA_ORIGIN}/data/case-${caseIndex}.csv`);
  if (!response.ok) throw new Error(`input ${caseIndex}: HTTP ${response.status}`);
  const blob = await response.blob();
  const file = new File([blob], "bench.csv", { type: "text/csv" });
  // Every runner starts from the same flat decoded text, as a file read gives it.
  return { text: await file.text(), file };
}

const RUNNERS: Record<string, (input: Prepared) => unknown> = {
  "profileFile (worker)": ({ file }) => profileFile(file),
  // What profileFile does when no worker can run.
  "profile (main thread)": ({ file }) => profileBlob("bench", file),
  "profile text only": ({ text }) => profileCsvText("bench", text),
  // Where the streamed read's time goes: the stream read and decoded in 32 KB pieces with nothing
  // else done, the streamed profile itself, and the whole file read as one text.
  "read: stream + decode": async ({ file }) => {
    const decoder = new TextDecoder("utf-8");
    const reader = file.stream().getReader();
    let chars = 0;
    for (let chunk = await reader.read(); !chunk.done; chunk = await reader.read()) {
      for (let at = 0; at < chunk.value.length; at += 32768) chars += decoder.decode(chunk.value.subarray(at, at + 32768), { stream: true }).length;
    }
    return chars + decoder.decode().length;
  },
  "profile (stream)": ({ file }) => profileCsvStream("bench", file.stream()),
  "read: file.text()": async ({ file }) => (await file.text()).length,
  // Other ways to the same text: the bytes decoded in one call, as UTF-8 and (valid only for
  // ASCII bytes, which this input is) as Latin-1, whose decoder has nothing to check.
  "read: bytes + utf-8": async ({ file }) => new TextDecoder("utf-8").decode(await file.arrayBuffer()).length,
  "read: bytes + latin-1": async ({ file }) => new TextDecoder("latin1").decode(await file.arrayBuffer()).length,
  "profile (bytes + utf-8)": async ({ file }) => profileCsvText("bench", new TextDecoder("utf-8").decode(await file.arrayBuffer())),
  // Like for like: the profiler never holds the rows either.
  "papaparse (row callback)": ({ text }) => {
    let rows = 0;
    Papa.parse(text, { step: () => void rows++ });
    return rows;
  },
  udsv: ({ text }) => initParser(inferSchema(text)).stringArrs(text),
};

async function bench(rounds: number) {
  const results: { name: string; mib: number; ms: Figures }[] = [];
  for (let index = 0; index < CASES.length; index++) {
    const input = await prepare(index);
    const ms: Figures = Object.fromEntries(Object.keys(RUNNERS).map((name) => [name, []]));
    for (let round = 0; round < rounds; round++) {
      for (const [name, run] of Object.entries(RUNNERS)) ms[name].push(await time(() => run(input)));
    }
    results.push({ name: CASES[index].name, mib: input.file.size / 1048576, ms });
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
  runners: () => Object.keys(RUNNERS),
  async prepare(caseIndex: number) {
    prepared = await prepare(caseIndex);
    return prepared.file.size;
  },
  async runOnce(name: string) {
    kept = await RUNNERS[name](prepared as Prepared);
    return kept !== null;
  },
};

Object.assign(window, api);
document.title = "ready";
