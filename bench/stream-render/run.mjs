#!/usr/bin/env node
// Streaming render benchmark: a 50 KB Markdown answer streamed from a loopback server at 100
// pieces/s into the real chat screen, in headless Chromium and in the host's web view (WebKitGTK,
// the page embedded in a benchmark-only build of the host and driven through WebKitWebDriver,
// as bench/profile does; needs a display: run under xvfb-run).
//   node bench/stream-render/run.mjs [--before REV] [--targets chromium,webkit]
//                                    [--variants shipped,scroll-off,quiet,timed] [--rounds N]
//   xvfb-run -a -s "-screen 0 1400x1000x24" node bench/stream-render/run.mjs --before main
//   node bench/stream-render/run.mjs --check-layout [--targets chromium,webkit]
// Per run it prints:
// - main thread busy: CPU time of the page's main thread (Linux schedstat of that thread: the
//   renderer's main thread in Chromium, the web process's in WebKit) between the first piece and
//   the last, over the same wall time. Target: at most a quarter. The completion follows 200 ms
//   after the last piece, so the answer's last words, ending in a newline, are drawn before it.
// - the longest main-thread task while streaming, where the engine reports long tasks (Chromium).
// - the finishing frame: from the completion reaching the page to the next frame drawn (a task
//   queued from the next animation frame). Target: at most 50 ms.
// - the floor: the finished message rendered once, from nothing, in a fresh root.
// "scroll-off" replaces every programmatic scroll with a no-op, which isolates its cost; "quiet"
// reads the stream but gives the screen the answer only at its end (the cost of the stream
// itself); "timed" times each refresh: its script (store update, React's render, and of it the
// layout forced by the follow scroll's height read), then the style, layout and paint up to the
// frame drawn (means per refresh, in a table of their own); and the finishing frame's forced layout.
// --before REV also builds the page against the interface of git revision REV and runs it
// interleaved with the working tree's ("after"), so before and after share the machine's load
// and land in one table. Figures are medians over the rounds; the load is printed beside them.
// --check-layout instead measures every element of answers holding lists and quotes of every shape
// as shipped and with the answer's containment rules off, in each engine: nothing may move.
// Not part of `make test`.
import { execFileSync, execSync } from "node:child_process";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import { dirname, extname, join, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { buildAnswer, pieces } from "./answer.mjs";
import { descendantsNamed } from "../lib/proc.mjs";
import { loadDesktopHelpers } from "../lib/desktop-helpers.mjs";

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
const BEFORE = option("--before", "");
const CHECK_LAYOUT = args.includes("--check-layout");
const VERSIONS = BEFORE ? ["before", "after"] : ["after"];
const RATE = 100;
const PIECES = 1000;
const BUSY_TARGET = 0.25;
const FINISH_TARGET_MS = 50;
const load = () => `load ${loadavg()[0].toFixed(1)} on ${availableParallelism()} cores`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// 50,000 bytes ending in a newline, as a model's answer usually does; the finished message is trimmed.
const answer = `${buildAnswer(49_999)}\n`;
// A service sends its completion (usage, sources, the stored conversation) a moment after the
// last words, which are drawn before it comes.
const COMPLETION_AFTER_MS = 200;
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

/** The page built against one interface tree (`root` holds ui/ and bench/), under /<name>/. */
async function buildPage(root, name, outDir) {
  const { build } = await import("vite");
  const { default: react } = await import("@vitejs/plugin-react");
  const { default: tailwindcss } = await import("@tailwindcss/vite");
  await build({
    configFile: false,
    root: join(root, "bench/stream-render/page"),
    base: `/${name}/`,
    logLevel: "warn",
    plugins: [react(), tailwindcss()],
    // React's production build, as shipped: its profiling build would add its own logging to
    // the main thread being measured.
    build: { outDir: join(outDir, name), emptyOutDir: true, minify: process.env.BENCH_MINIFY !== "0" },
  });
}

/**
 * REV's interface with this benchmark's page beside it, inside the checkout's build directory so
 * that its imports resolve to the checkout's node_modules.
 */
function beforeTree(rev) {
  const root = join(ROOT, "build/stream-render-before");
  rmSync(root, { recursive: true, force: true });
  mkdirSync(root, { recursive: true });
  execSync(`git archive ${JSON.stringify(rev)} ui | tar -x -C ${JSON.stringify(root)}`, { cwd: ROOT, stdio: ["ignore", "ignore", "inherit"] });
  cpSync(join(HERE, "page"), join(root, "bench/stream-render/page"), { recursive: true });
  cpSync(join(HERE, "answer.mjs"), join(root, "bench/stream-render/answer.mjs"));
  return root;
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
      "Access-Control-Allow-Origin": req.headers.origin ?? "*",
      "Access-Control-Allow-Credentials": "true",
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
          const complete = setTimeout(() => res.end(`data: ${JSON.stringify({ type: "complete", conversationId: "bench" })}\n\n`), COMPLETION_AFTER_MS);
          res.on("close", () => clearTimeout(complete));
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

function figures(result, samples, target, variant, version) {
  const wallMs = samples.complete.at - samples.first.at;
  // Of the threads watched, the page's is the one that worked.
  const cpuMs = Math.max(...samples.complete.cpu.map((ns, i) => (ns - samples.first.cpu[i]) / 1e6));
  if (result.shown.messages !== 1 || result.shown.streaming !== 0 || result.shown.chars < 0.75 * answer.length)
    throw new Error(`the finished answer was not shown: ${JSON.stringify(result.shown)}`);
  return {
    target,
    variant,
    version,
    pieces: result.pieces,
    bytes: result.bytes,
    streamS: wallMs / 1000,
    busyS: cpuMs / 1000,
    busy: cpuMs / wallMs,
    longestTaskMs: result.longTasks ? Math.max(0, ...result.longTasks) : NaN,
    finishMs: result.finishPaintedMs,
    finishScriptMs: result.finishScriptMs ?? NaN,
    finishLayoutMs: result.finishLayoutMs ?? NaN,
    floorMs: result.floorPaintedMs,
    refreshScriptMs: result.refreshes ? mean(result.refreshes.scriptMs) : NaN,
    refreshLayoutMs: result.refreshes ? mean(result.refreshes.layoutMs) : NaN,
    refreshDrawnMs: result.refreshes ? mean(result.refreshes.drawnMs) : NaN,
    // Counted by "timed" only; a NaN comes back from the host's page as null.
    refreshes: Number.isFinite(result.refreshCount) ? result.refreshCount : NaN,
    // Whether a refresh costs more as the answer grows: the means of the first and last quarters.
    drawnFirstMs: result.refreshes ? mean(quarter(result.refreshes.drawnMs, 0)) : NaN,
    drawnLastMs: result.refreshes ? mean(quarter(result.refreshes.drawnMs, 3)) : NaN,
    scriptFirstMs: result.refreshes ? mean(quarter(result.refreshes.scriptMs, 0)) : NaN,
    scriptLastMs: result.refreshes ? mean(quarter(result.refreshes.scriptMs, 3)) : NaN,
    load: loadavg()[0],
  };
}

/** Each run as it ends, so that the spread behind the medians shows. */
function noted(row) {
  const { target, variant, version, busy, finishMs, finishScriptMs, finishLayoutMs, refreshes, streamS, load } = row;
  const rate = Number.isFinite(refreshes) ? `, ${f(refreshes)} refreshes (${f(refreshes / streamS, 1)}/s)` : "";
  console.log(`  ${target} ${variant} ${version}: busy ${f(busy * 100)}%, finish ${f(finishMs)} ms (script ${f(finishScriptMs)}${Number.isFinite(finishLayoutMs) ? `, of it layout ${f(finishLayoutMs)}` : ""})${rate}, load ${f(load, 1)}`);
  return row;
}

async function chromiumRuns(origin, state) {
  const { chromium } = await import("playwright-core");
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--disable-gpu", "--no-first-run", "--disable-background-timer-throttling", "--disable-renderer-backgrounding"],
  });
  const rows = [];
  try {
    if (CHECK_LAYOUT) {
      const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
      await page.goto(`${origin}/after/index.html`);
      await page.waitForFunction(() => document.title === "ready");
      printLayout(`Chromium ${browser.version()}`, await page.evaluate(() => window.checkLayout()));
      return { rows, version: `Chromium ${browser.version()}` };
    }
    for (let round = 0; round < ROUNDS; round++) {
      for (const [variant, version] of runs()) {
        const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
        page.on("pageerror", (e) => console.error(`page error: ${e.message}`));
        await page.goto(`${origin}/${version}/index.html`);
        await page.waitForFunction(() => document.title === "ready");
        const cdp = await browser.newBrowserCDPSession();
        const { processInfo } = await cdp.send("SystemInfo.getProcessInfo");
        await cdp.detach();
        // Every renderer's main thread: the page's is the one that works while it streams.
        state.watch = processInfo.filter((p) => p.type === "renderer").map((p) => mainThread(p.id));
        if (process.env.BENCH_TRACE) await browser.startTracing(page, { categories: ["devtools.timeline", "blink"] });
        const profiler = process.env.BENCH_CPU_PROFILE ? await page.context().newCDPSession(page) : null;
        if (profiler) await profiler.send("Profiler.enable").then(() => profiler.send("Profiler.start"));
        const result = await page.evaluate(([r, v]) => window.startBench(r, v), [RATE, variant]);
        if (profiler) printProfile((await profiler.send("Profiler.stop")).profile, `${variant} ${version}`);
        if (process.env.BENCH_TRACE) printTrace(JSON.parse((await browser.stopTracing()).toString()), `${variant} ${version}`);
        rows.push(noted(figures(result, state.samples, "chromium", variant, version)));
        await page.close();
      }
    }
    return { rows, version: `Chromium ${browser.version()}` };
  } finally {
    await browser.close();
  }
}

/** With BENCH_CPU_PROFILE set: where the page's main thread spent its time (self time by function). */
function printProfile(profile, title) {
  const byNode = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  profile.samples.forEach((id, i) => {
    const n = byNode.get(id);
    const key = `${n.callFrame.functionName || "(anonymous)"} ${n.callFrame.url.split("/").pop()}:${n.callFrame.lineNumber}`;
    self.set(key, (self.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
  });
  console.log(`\nCPU profile, ${title}: self ms by function`);
  for (const [key, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log(`  ${ms.toFixed(0).padStart(7)}  ${key}`);
  // Inclusive: each sample counted once for every distinct function on its stack.
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const total = new Map();
  profile.samples.forEach((id, i) => {
    const seen = new Set();
    for (let at = id; at !== undefined; at = parent.get(at)) {
      const name = byNode.get(at).callFrame.functionName || "(anonymous)";
      if (seen.has(name)) continue;
      seen.add(name);
      total.set(name, (total.get(name) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
    }
  });
  console.log(`CPU profile, ${title}: inclusive ms by function`);
  for (const [key, ms] of [...total].sort((a, b) => b[1] - a[1]).slice(0, 40)) console.log(`  ${ms.toFixed(0).padStart(7)}  ${key}`);
}

/** With BENCH_TRACE set: the main thread's time by kind of work (complete events, self time). */
function printTrace(trace, title) {
  const events = (trace.traceEvents ?? trace).filter((e) => e.ph === "X" && e.dur);
  const main = events.find((e) => e.name === "UpdateLayoutTree" || e.name === "Layout");
  const mine = events.filter((e) => main && e.tid === main.tid && e.pid === main.pid);
  const total = new Map();
  const count = new Map();
  for (const e of mine) {
    total.set(e.name, (total.get(e.name) ?? 0) + e.dur / 1000);
    count.set(e.name, (count.get(e.name) ?? 0) + 1);
  }
  console.log(`\ntrace, ${title}: ms by event (inclusive), and how many`);
  for (const [name, ms] of [...total].sort((a, b) => b[1] - a[1]).slice(0, 24))
    console.log(`  ${ms.toFixed(0).padStart(7)}  ${String(count.get(name)).padStart(6)}  ${name}`);
}

/** The host with the benchmark page embedded in place of the interface, in its own build directory. */
async function buildBenchHost(pageDir) {
  // One build directory per checkout: CMake ties a build directory to its source tree.
  const checkout = createHash("sha1").update(ROOT).digest("hex").slice(0, 8);
  const buildDir = resolve(process.env.BENCH_WEBKIT_BUILD_DIR ?? join(tmpdir(), `velmora-bench-stream-host-${checkout}`));
  const env = { ...process.env, VELMORA_DIST_DIR: pageDir };
  const cmake = (cmakeArgs) => {
    try {
      execFileSync("cmake", cmakeArgs, { env, encoding: "utf8", stdio: "pipe" });
    } catch (error) {
      throw new Error(`cmake ${cmakeArgs.join(" ")} failed:\n${String(error.stdout ?? "").slice(-4000)}${error.stderr ?? ""}`);
    }
  };
  cmake(["-S", ROOT, "-B", buildDir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"]);
  cmake(["--build", buildDir, "--target", "velmora-agent", "-j", "4"]);
  return join(buildDir, "bin/velmora-agent");
}

/** Calls window[fn](...fnArgs) in the host's page and polls for its promise (no script timeout). */
async function inPage(host, fn, fnArgs, timeoutMs = 120_000) {
  await host.execute(
    `const [fn, fnArgs] = arguments;
     window.__benchJob = { done: false };
     Promise.resolve().then(() => window[fn](...fnArgs)).then(
       (value) => { window.__benchJob = { done: true, value }; },
       (error) => { window.__benchJob = { done: true, error: String(error) + " " + ((error && error.stack) || "") }; });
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
  const { launchHost } = await loadDesktopHelpers(join(work, "webkit-driver"));
  const rows = [];
  const jobs = CHECK_LAYOUT ? [["layout", "after"]] : Array.from({ length: ROUNDS }, runs).flat();
  for (const [variant, version] of jobs) {
    const host = await launchHost({ binary });
    const hosts = descendantsNamed("velmora-agent");
    try {
      await host.navigate(`velmora://localhost/${version}/index.html?stream=${encodeURIComponent(origin)}`);
      await host.waitFor("return document.title === 'ready'", 30_000);
      const pids = descendantsNamed("WebKitWebProces").map((pid) => ({ pid, rss: rssOf(pid) }));
      pids.sort((a, b) => b.rss - a.rss);
      if (!pids[0]) throw new Error("the host's web process was not found");
      if (variant === "layout") {
        printLayout("WebKit host web view", await inPage(host, "checkLayout", []));
        continue;
      }
      state.watch = [mainThread(pids[0].pid)];
      const result = await inPage(host, "startBench", [RATE, variant]);
      rows.push(noted(figures(result, state.samples, "webkit", variant, version)));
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
  return { rows };
}

function printLayout(engine, check) {
  const verdict = check.moved.length === 0 && check.contained > 0 ? "met" : "MISSED";
  console.log(`layout, ${engine}: ${check.elements} elements, ${check.contained} contained, ${check.moved.length} moved: ${verdict}`);
  for (const line of check.moved.slice(0, 30)) console.log(`  ${line}`);
  if (verdict !== "met") process.exitCode = 1;
}

const quarter = (values, n) => values.slice(Math.floor((values.length * n) / 4), Math.floor((values.length * (n + 1)) / 4));
const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

/** Each variant of each version, the versions interleaved so that they share the load. */
function runs() {
  return VARIANTS.flatMap((variant) => VERSIONS.map((version) => [variant, version]));
}

/** One row per target, variant and version: the medians of its rounds. */
function summarise(rows) {
  const out = [];
  for (const target of TARGETS) {
    for (const [variant, version] of runs()) {
      const mine = rows.filter((r) => r.target === target && r.variant === variant && r.version === version);
      if (mine.length === 0) continue;
      const row = { target, variant, version, rounds: mine.length };
      for (const key of ["streamS", "busyS", "busy", "longestTaskMs", "finishMs", "finishScriptMs", "floorMs", "refreshes", "refreshScriptMs", "refreshLayoutMs", "refreshDrawnMs", "scriptFirstMs", "scriptLastMs", "drawnFirstMs", "drawnLastMs", "load"])
        row[key] = median(mine.map((r) => r[key]));
      out.push(row);
    }
  }
  return out;
}

const verdict = (ok) => (ok ? "met" : "MISSED");
const f = (n, d = 0) => (Number.isFinite(n) ? n.toFixed(d) : "-");

function printRows(rows) {
  console.log(
    "target     variant     version  stream s  busy s  busy  ≤25%    longest task ms  finish ms  ≤50 ms  floor ms  refreshes/s   load",
  );
  for (const r of rows) {
    console.log(
      [
        r.target.padEnd(9),
        r.variant.padEnd(10),
        r.version.padEnd(7),
        f(r.streamS, 1).padStart(8),
        f(r.busyS, 2).padStart(6),
        `${f(r.busy * 100).padStart(3)}%`,
        verdict(r.busy <= BUSY_TARGET).padEnd(6),
        f(r.longestTaskMs).padStart(15),
        f(r.finishMs).padStart(9),
        verdict(r.finishMs <= FINISH_TARGET_MS).padEnd(6),
        f(r.floorMs).padStart(8),
        f(r.refreshes / r.streamS, 1).padStart(11),
        f(r.load, 1).padStart(5),
      ].join("  "),
    );
  }
  const timed = rows.filter((r) => Number.isFinite(r.refreshScriptMs));
  if (timed.length === 0) return;
  console.log("\nper refresh (means)         refreshes  script ms  of it layout  to drawn ms  script first/last quarter  drawn first/last quarter");
  for (const r of timed)
    console.log(
      [
        r.target.padEnd(9),
        r.variant.padEnd(7),
        r.version.padEnd(7),
        f(r.refreshes).padStart(9),
        f(r.refreshScriptMs, 1).padStart(9),
        f(r.refreshLayoutMs, 1).padStart(12),
        f(r.refreshDrawnMs, 1).padStart(11),
        `${f(r.scriptFirstMs, 1)} / ${f(r.scriptLastMs, 1)}`.padStart(25),
        `${f(r.drawnFirstMs, 1)} / ${f(r.drawnLastMs, 1)}`.padStart(24),
      ].join("  "),
    );
}

async function main() {
  const work = mkdtempSync(join(tmpdir(), "velmora-stream-render-"));
  const pageDir = join(work, "page");
  if (BEFORE) await buildPage(beforeTree(BEFORE), "before", pageDir);
  await buildPage(ROOT, "after", pageDir);
  // The host embeds a build only with an index.html at its root.
  writeFileSync(join(pageDir, "index.html"), '<!doctype html><title>stream-render</title><a href="after/index.html">after</a>\n');
  const { server, state } = await startServer(pageDir);
  const origin = `http://127.0.0.1:${server.address().port}`;
  console.log(`stream-render: ${answer.length} bytes of Markdown in ${parts.length} pieces at ${RATE}/s; ${load()}`);
  if (BEFORE) console.log(`before: the interface of ${BEFORE} (${execSync(`git rev-parse --short ${JSON.stringify(BEFORE)}`, { cwd: ROOT, encoding: "utf8" }).trim()}); after: the working tree`);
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
  if (CHECK_LAYOUT) return;
  console.log("");
  printRows(summarise(rows));
}

await main();
