// The web-view half of the benchmark: the same comparison inside a browser engine, through the
// interface's real profileFile (a module worker for files this large) and its direct path.
import Papa from "papaparse";
import { inferSchema, initParser } from "udsv";
import { profileFile } from "../../../ui/data/profileFile";
import { profileCsvText } from "../../../ui/data/profile";
// @ts-expect-error plain JavaScript module shared with the Node runner
import { CASES, syntheticCsv } from "../generate.mjs";

interface Figures {
  [runner: string]: number[];
}

async function time(run: () => unknown | Promise<unknown>): Promise<number> {
  const started = performance.now();
  await run();
  return performance.now() - started;
}

async function bench(rounds: number) {
  const results: { name: string; mib: number; ms: Figures }[] = [];
  for (const c of CASES as { name: string; kind: string; bytes: number }[]) {
    const bytes = new TextEncoder().encode(syntheticCsv(c.kind, c.bytes));
    // Every runner starts from the same flat decoded text, as a file read gives it.
    const text = new TextDecoder().decode(bytes);
    const file = new File([bytes], "bench.csv", { type: "text/csv" });
    const ms: Figures = { "profileFile (worker)": [], "profile (main thread)": [], "profile text only": [], papaparse: [], udsv: [] };
    for (let round = 0; round < rounds; round++) {
      ms["profileFile (worker)"].push(await time(() => profileFile(file)));
      // What profileFile does when no worker can run.
      ms["profile (main thread)"].push(await time(async () => profileCsvText("bench", await file.text())));
      ms["profile text only"].push(await time(() => profileCsvText("bench", text)));
      ms.papaparse.push(await time(() => Papa.parse(text)));
      ms.udsv.push(await time(() => initParser(inferSchema(text)).stringArrs(text)));
    }
    results.push({ name: c.name, mib: bytes.byteLength / 1048576, ms });
  }
  return results;
}

(window as unknown as { bench: typeof bench }).bench = bench;
document.title = "ready";
