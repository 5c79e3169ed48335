#!/usr/bin/env node
// Streaming render benchmark: a 50 KB Markdown answer streamed from a loopback server at 100
// pieces/s into the real chat screen, in headless Chromium and in the host's web view (WebKitGTK,
// the page embedded in a benchmark-only build of the host and driven through WebKitWebDriver,
// as bench/profile does; needs a display: run under xvfb-run).
//   node bench/stream-render/run.mjs [--targets chromium,webkit] [--variants shipped,scroll-off]
//                                    [--rounds N] [--save FILE] [--compare FILE]
//   xvfb-run -a -s "-screen 0 1400x1000x24" node bench/stream-render/run.mjs
// Per run it prints:
// - main thread busy: CPU time of the page's main thread (Linux schedstat of that thread: the
//   renderer's main thread in Chromium, the web process's in WebKit) between the first piece and
//   the completion leaving the server, over the same wall time. Target: at most a quarter.
// - the finishing frame: from the completion reaching the page to the next frame drawn (a task
//   queued from the next animation frame), and React's work in it. Target: at most 50 ms.
// - the floor: the finished message rendered once, from nothing, in a fresh root.
// "scroll-off" replaces every programmatic scroll with a no-op, which isolates its cost.
// --save writes the rows as JSON; --compare FILE prints them beside the rows of an earlier
// --save (before/after in one table). Figures are medians over the rounds; the machine's load
// is printed beside them. Not part of `make test`.
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import { dirname, extname, join, resolve, sep } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { buildAnswer, pieces } from "./answer.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = resolve(HERE, "../..");
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at === -1 ? fallback : args[at + 1];
};
const TARGETS = option("--targets", "chromium,webkit").split(",");
const VARIANTS = option("--variants", "shipped,scroll-off").split(",");
const ROUNDS = Number(option("--rounds", "1"));
const RATE = 100;
const PIECES = 1000;
const BUSY_TARGET = 0.25;
const FINISH_TARGET_MS = 50;
const load = () => `load ${loadavg()[0].toFixed(1)} on ${availableParallelism()} cores`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const answer = buildAnswer(50_000);
const parts = pieces(answer, PIECES);

/** Nanoseconds the thread has run on a CPU (/proc/<pid>/task/<tid>/schedstat). */
function cpuNs(pid, tid) {
  return Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8").split(" ")[0]);
}

function rssOf(pid) {
  return Number(/VmRSS:\s*(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
}

/** The main thread of a process: its first thread (tid = pid). */
function mainThread(pid) {
  return { pid, tid: pid, name: readFileSync(`/proc/${pid}/task/${pid}/comm`, "utf8").trim() };
}

async function buildPage(outDir) {
  const { build } = await import("vite");
  const { default: react } = await import("@vitejs/plugin-react");
  const { default: tailwindcss } = await import("@tailwindcss/vite");
  await build({
    configFile: false,
    root: join(HERE, "page"),
    base: "/",
    logLevel: "warn",
    plugins: [react(), tailwindcss()],
    // The profiling build of React keeps <Profiler> timings in an optimised bundle.
    resolve: { alias: { "react-dom/client": "react-dom/profiling" } },
    build: { outDir, emptyOutDir: true },
  });
}

/**
 * Serves the page and replays the answer. `watch` holds the main threads to sample; the samples are
 * taken when the first piece and the completion are written.
 */
function startServer(pageDir) {
  const state = { watch: null, samples: null };
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  const sample = () => ({ at: performance.now(), cpu: state.watch.map((t) => cpuNs(t.pid, t.tid)) });
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    // The host's page is velmora://localhost, not this server.
    const cors = {
      "Access-Control-Allow-Origin": "*",
      "Access-Control-Allow-Headers": "content-type, authorization, x-appwrite-jwt",
      "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
    };
    if (req.method === "OPTIONS") return res.writeHead(204, cors).end();
    if (url.pathname === "/api/ai/chat") {
      req.resume();
      const rate = Number(url.searchParams.get("rate")) || RATE;
      res.writeHead(200, { ...cors, "Content-Type": "text/event-stream", "Cache-Control": "no-store" });
      const started = performance.now();
      state.samples = { first: null, complete: null };
      let sent = 0;
      const timer = setInterval(() => {
        const due = Math.min(parts.length, Math.floor(((performance.now() - started) / 1000) * rate) + 1);
        let chunk = "";
        for (; sent < due; sent++) chunk += `data: ${JSON.stringify({ type: "delta", content: parts[sent] })}\n\n`;
        if (chunk) {
          state.samples.first ??= sample();
          res.write(chunk);
        }
        if (sent >= parts.length) {
          clearInterval(timer);
          state.samples.complete = sample();
          res.end(`data: ${JSON.stringify({ type: "complete", conversationId: "bench" })}\n\n`);
        }
      }, 2);
      res.on("close", () => clearInterval(timer));
      return;
    }
    const file = resolve(join(pageDir, url.pathname === "/" ? "index.html" : url.pathname));
    if (!file.startsWith(pageDir + sep) || !existsSync(file)) return res.writeHead(404).end();
    res.writeHead(200, { ...cors, "Content-Type": types[extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done({ server, state })));
}

function figures(result, samples, target, variant) {
  const wallMs = samples.complete.at - samples.first.at;
  // Of the threads watched, the page's is the one that worked.
  const cpuMs = Math.max(...samples.complete.cpu.map((ns, i) => (ns - samples.first.cpu[i]) / 1e6));
  if (result.shown.messages !== 1 || result.shown.streaming !== 0 || result.shown.chars < 0.75 * answer.length)
    throw new Error(`the finished answer was not shown: ${JSON.stringify(result.shown)}`);
  return {
    target,
    variant,
    pieces: result.pieces,
    bytes: result.bytes,
    streamS: wallMs / 1000,
    busyS: cpuMs / 1000,
    busy: cpuMs / wallMs,
    longestFrameMs: Math.max(0, ...result.frames.slice(1)),
    finishMs: result.finishPaintedMs,
    finishReactMs: result.finishCommitMs,
    floorMs: result.floorPaintedMs,
    floorReactMs: result.floorCommitMs,
    load: loadavg()[0],
  };
}

async function chromiumRuns(origin, state) {
  const { chromium } = await import("playwright-core");
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--disable-gpu", "--no-first-run", "--disable-background-timer-throttling", "--disable-renderer-backgrounding"],
  });
  const rows = [];
  try {
    for (let round = 0; round < ROUNDS; round++) {
      for (const variant of VARIANTS) {
        const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
        page.on("pageerror", (e) => console.error(`page error: ${e.message}`));
        await page.goto(`${origin}/`);
        await page.waitForFunction(() => document.title === "ready");
        const cdp = await browser.newBrowserCDPSession();
        const { processInfo } = await cdp.send("SystemInfo.getProcessInfo");
        await cdp.detach();
        // Every renderer's main thread: the page's is the one that works while it streams.
        state.watch = processInfo.filter((p) => p.type === "renderer").map((p) => mainThread(p.id));
        const result = await page.evaluate(([r, v]) => window.startBench(r, v), [RATE, variant]);
        rows.push(figures(result, state.samples, "chromium", variant));
        await page.close();
      }
    }
    return { rows, version: `Chromium ${browser.version()}` };
  } finally {
    await browser.close();
  }
}

/** The pids of this process's descendants whose command name is `comm` (Linux /proc). */
function descendantsNamed(comm) {
  const parents = new Map();
  const names = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      names.set(Number(entry), stat.slice(stat.indexOf("(") + 1, close));
      parents.set(Number(entry), Number(stat.slice(close + 2).split(" ")[1]));
    } catch {
      /* gone */
    }
  }
  const isOurs = (pid) => {
    for (let at = parents.get(pid); at; at = parents.get(at)) if (at === process.pid) return true;
    return false;
  };
  return [...names].filter(([pid, name]) => name === comm && isOurs(pid)).map(([pid]) => pid);
}

/** The host with the benchmark page embedded in place of the interface, in its own build directory. */
async function buildBenchHost(pageDir) {
  const buildDir = resolve(process.env.BENCH_WEBKIT_BUILD_DIR ?? join(tmpdir(), "velmora-bench-stream-host"));
  const env = { ...process.env, VELMORA_DIST_DIR: pageDir };
  const quiet = { env, stdio: ["ignore", "ignore", "inherit"] };
  execFileSync("cmake", ["-S", ROOT, "-B", buildDir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"], quiet);
  execFileSync("cmake", ["--build", buildDir, "--target", "velmora-agent", "-j", "4"], quiet);
  return join(buildDir, "bin/velmora-agent");
}

/** Calls window[fn](...fnArgs) in the host's page and polls for its promise (no script timeout). */
async function inPage(host, fn, fnArgs, timeoutMs = 120_000) {
  await host.execute(
    `const [fn, fnArgs] = arguments;
     window.__benchJob = { done: false };
     Promise.resolve().then(() => window[fn](...fnArgs)).then(
       (value) => { window.__benchJob = { done: true, value }; },
       (error) => { window.__benchJob = { done: true, error: String((error && error.stack) || error) }; });
     return true;`,
    [fn, fnArgs],
  );
  for (const started = Date.now(); Date.now() - started < timeoutMs; ) {
    // Seldom: each poll is a script run on the main thread being measured.
    await sleep(1000);
    const job = await host.execute("return window.__benchJob");
    if (job?.done) {
      if (job.error) throw new Error(`${fn} in the host's page: ${job.error}`);
      return job.value;
    }
  }
  throw new Error(`${fn} in the host's page did not finish`);
}

async function webkitRuns(pageDir, origin, state, work) {
  const binary = await buildBenchHost(pageDir);
  process.env.VELMORA_DEPLOYMENT ??= join(ROOT, "config/deployment.json");
  const { build } = await import("vite");
  const driverDir = join(work, "webkit-driver");
  await build({
    configFile: false,
    root: ROOT,
    logLevel: "warn",
    build: {
      ssr: join(HERE, "webkit-entry.ts"),
      outDir: driverDir,
      emptyOutDir: true,
      target: "node20",
      rollupOptions: { output: { format: "es", entryFileNames: "[name].mjs" } },
    },
  });
  const { launchHost } = await import(pathToFileURL(join(driverDir, "webkit-entry.mjs")).href);
  const rows = [];
  for (let round = 0; round < ROUNDS; round++) {
    for (const variant of VARIANTS) {
      const host = await launchHost({ binary });
      const hosts = descendantsNamed("velmora-agent");
      try {
        await host.navigate(`velmora://localhost/index.html?stream=${encodeURIComponent(origin)}`);
        await host.waitFor("return document.title === 'ready'", 30_000);
        const pids = descendantsNamed("WebKitWebProces").map((pid) => ({ pid, rss: rssOf(pid) }));
        pids.sort((a, b) => b.rss - a.rss);
        if (!pids[0]) throw new Error("the host's web process was not found");
        state.watch = [mainThread(pids[0].pid)];
        const result = await inPage(host, "startBench", [RATE, variant]);
        rows.push(figures(result, state.samples, "webkit", variant));
      } finally {
        await host.quit();
        for (const pid of hosts) {
          try {
            process.kill(pid, "SIGTERM");
          } catch {
            /* ended with its driver */
          }
        }
        rmSync(host.dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
        rmSync(host.stateHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      }
    }
  }
  return { rows };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

/** One row per target and variant: the medians of its rounds. */
function summarise(rows) {
  const out = [];
  for (const target of TARGETS) {
    for (const variant of VARIANTS) {
      const mine = rows.filter((r) => r.target === target && r.variant === variant);
      if (mine.length === 0) continue;
      const row = { target, variant, rounds: mine.length };
      for (const key of ["streamS", "busyS", "busy", "longestFrameMs", "finishMs", "finishReactMs", "floorMs", "floorReactMs", "load"])
        row[key] = median(mine.map((r) => r[key]));
      out.push(row);
    }
  }
  return out;
}

const verdict = (ok) => (ok ? "met" : "MISSED");
const f = (n, d = 0) => (Number.isFinite(n) ? n.toFixed(d) : "-");

function printRows(rows) {
  console.log("target    variant     stream s  busy s  busy   ≤25%    longest frame ms  finish ms (React)  ≤50 ms  floor ms (React)  load");
  for (const r of rows) {
    console.log(
      `${r.target.padEnd(9)} ${r.variant.padEnd(10)}  ${f(r.streamS, 1).padStart(8)}  ${f(r.busyS, 2).padStart(6)}  ${f(r.busy * 100).padStart(3)}%  ${verdict(r.busy <= BUSY_TARGET).padEnd(6)}  ${f(r.longestFrameMs).padStart(16)}  ${`${f(r.finishMs)} (${f(r.finishReactMs)})`.padStart(17)}  ${verdict(r.finishMs <= FINISH_TARGET_MS).padEnd(6)}  ${`${f(r.floorMs)} (${f(r.floorReactMs)})`.padStart(16)}  ${f(r.load, 1)}`,
    );
  }
}

function printComparison(before, after) {
  console.log("\nbefore → after (medians; the load is each run's 1-minute average)");
  console.log("target    variant     busy before → after     finish ms before → after   floor ms before → after   load before/after");
  for (const a of after) {
    const b = before.find((r) => r.target === a.target && r.variant === a.variant);
    if (!b) continue;
    console.log(
      `${a.target.padEnd(9)} ${a.variant.padEnd(10)}  ${`${f(b.busy * 100)}% → ${f(a.busy * 100)}% ${verdict(a.busy <= BUSY_TARGET)}`.padEnd(22)}  ${`${f(b.finishMs)} → ${f(a.finishMs)} ${verdict(a.finishMs <= FINISH_TARGET_MS)}`.padEnd(25)}  ${`${f(b.floorMs)} → ${f(a.floorMs)}`.padEnd(24)}  ${f(b.load, 1)}/${f(a.load, 1)}`,
    );
  }
}

async function main() {
  const work = mkdtempSync(join(tmpdir(), "velmora-stream-render-"));
  const pageDir = join(work, "page");
  await buildPage(pageDir);
  const { server, state } = await startServer(pageDir);
  const origin = `http://127.0.0.1:${server.address().port}`;
  console.log(`stream-render: ${answer.length} bytes of Markdown in ${parts.length} pieces at ${RATE}/s; ${load()}`);
  const rows = [];
  try {
    if (TARGETS.includes("chromium")) {
      const chromium = await chromiumRuns(origin, state);
      console.log(chromium.version);
      rows.push(...chromium.rows);
    }
    if (TARGETS.includes("webkit")) {
      if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) console.log('WebKit: skipped (no display; run under xvfb-run -a -s "-screen 0 1400x1000x24")');
      else rows.push(...(await webkitRuns(pageDir, origin, state, work)).rows);
    }
  } finally {
    server.closeAllConnections();
    server.close();
    rmSync(work, { recursive: true, force: true });
  }
  const summary = summarise(rows);
  console.log("");
  printRows(summary);
  const save = option("--save", "");
  if (save) writeFileSync(save, JSON.stringify(summary, null, 2));
  const compare = option("--compare", "");
  if (compare) printComparison(JSON.parse(readFileSync(compare, "utf8")), summary);
}

await main();
