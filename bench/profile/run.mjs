#!/usr/bin/env node
// Profiling benchmark: the interface's read-and-profile (profileFile) against uDSV's bare parse
// (the fastest peer) and PapaParse with a row callback (like for like: neither keeps the rows),
// on a 20 MB quoted CSV of mixed kinds and a lightly quoted 10 MB one; --large adds both kinds at
// 100 and 200 MB and prints the growth curve (ms per MiB by size).
//   node bench/profile/run.mjs [--rounds N] [--targets node,chromium,webkit] [--no-web] [--large]
//                              [--huge-mb 1024]   (one profileFile of a 1 GB file in each web engine)
//                              [--runners "name,name"] [--no-memory] [--raw]   (web engines only)
//   xvfb-run -a -s "-screen 0 1400x1000x24" node bench/profile/run.mjs --targets webkit
// Prints MiB/s per runner (median of N alternating rounds in one Node process), peak memory
// per runner (a fresh Node process each, max RSS over the baseline with the file loaded), and
// the same inside headless Chromium (Debian's, through playwright-core), where the peak is the
// renderer process's peak RSS (Linux /proc; the profiling worker runs in that process too).
// The webkit target does it in the desktop window: the web-view page is embedded in a
// benchmark-only build of the host (its own build directory, $BENCH_WEBKIT_BUILD_DIR or one
// under the temporary directory; never the product's dist/ or build/), so that the page and the
// profiling worker's script load from velmora://localhost/ as the app's do, and the host is
// driven through WebKitWebDriver (needs a display: run it under xvfb-run). There the peak is
// the WebKit web process's (dedicated workers are threads of it), a fresh host per run.
// --no-web is --targets node. BENCH_JS_FLAGS adds V8 flags to Chromium's, to find where memory
// goes (with "--no-turbofan --no-maglev" the optimizing compilers' share of the peak drops out);
// for WebKit, JSC_* variables reach the web process the same way (JSC_useConcurrentJIT=0: the
// share of the compilers working beside the page; JSC_numberOfDFGCompilerThreads and
// JSC_numberOfFTLCompilerThreads: the host sets one thread per tier, other counts compare). The runners "nothing" (the floor of a memory run) and "profile (bytes in memory)"
// (no read) help tell the read's share from the profile's.
// Targets: profileFile at least as fast as uDSV's bare parse (ratio >= 1.0) on both kinds, and
// its peak memory at most 3x the file size. The machine's load (1-minute average) is printed
// beside the figures: on a loaded machine they are noisier. Not part of `make test`.
import { execFileSync, spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { createReadStream, mkdtempSync, openSync, readFileSync, rmSync, statSync, writeFileSync, writeSync, closeSync } from "node:fs";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { casesFor, syntheticCsv } from "./generate.mjs";
import { descendantsNamed } from "../lib/proc.mjs";
import { loadDesktopHelpers } from "../lib/desktop-helpers.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = resolve(HERE, "../..");
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at === -1 ? fallback : args[at + 1];
};
const ROUNDS = Number(option("--rounds", "5"));
const TARGETS = new Set((args.includes("--no-web") ? "node" : option("--targets", "node,chromium,webkit")).split(","));
const MiB = 1024 * 1024;
const LARGE = args.includes("--large");
const CASES = casesFor(LARGE);
const PEAK_TARGET = 3;
// --huge-mb N: also a quoted file of N MiB (1024 for the 1 GB goal), profiled once by profileFile
// in each web engine (its worker), for the time, the peak and whether it runs out of memory.
const HUGE_MB = Number(option("--huge-mb", "0"));
const REFERENCE = "udsv";
// --runners: only these of the web page's runners (uDSV always runs); --no-memory: no peak runs.
const RUNNER_NAMES = option("--runners", null)?.split(",").map((name) => name.trim()) ?? null;
const MEMORY = !args.includes("--no-memory");
// --pause-ms: the idle time before each timed run in the web engines.
const PAUSE_MS = Number(option("--pause-ms", "100"));
// --raw: every round's time beside the median.
const RAW = args.includes("--raw");
const load = () => `load ${loadavg()[0].toFixed(1)} on ${availableParallelism()} cores`;

async function bundleForNode(outDir) {
  const { build } = await import("vite");
  await build({
    configFile: false,
    root: ROOT,
    logLevel: "warn",
    build: {
      ssr: join(HERE, "node-entry.ts"),
      outDir,
      emptyOutDir: true,
      target: "node20",
      rollupOptions: { output: { format: "es", entryFileNames: "[name].mjs", chunkFileNames: "[name]-[hash].mjs" } },
    },
  });
  return import(pathToFileURL(join(outDir, "node-entry.mjs")).href);
}

async function loadParsers() {
  const Papa = (await import("papaparse")).default;
  const { inferSchema, initParser } = await import("udsv");
  return {
    "papaparse (row callback)": (text) => {
      let rows = 0;
      Papa.parse(text, { step: () => void rows++ });
      return rows;
    },
    udsv: (text) => initParser(inferSchema(text)).stringArrs(text),
  };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const pad = (text, width) => String(text).padEnd(width);
const fmt = (n, digits = 1) => n.toFixed(digits);

/** Child mode: one runner on one case, reporting memory in a process of its own. */
async function child(runner, csvPath, bundleDir) {
  const bytes = readFileSync(csvPath);
  const text = bytes.toString("latin1");
  let run;
  if (runner === "profileFile") {
    const { profileFile } = await import(pathToFileURL(join(bundleDir, "node-entry.mjs")).href);
    const file = new File([bytes], "bench.csv", { type: "text/csv" });
    run = () => profileFile(file);
  } else {
    const parsers = await loadParsers();
    run = () => parsers[runner](text);
  }
  globalThis.gc?.();
  const baseline = process.memoryUsage().rss;
  const maxBefore = process.resourceUsage().maxRSS * 1024;
  const result = await run();
  const peak = process.resourceUsage().maxRSS * 1024;
  // Keep the result alive until the peak is read.
  if (!result) throw new Error("no result");
  process.stdout.write(JSON.stringify({ baseline, peak, maxBefore, fileBytes: bytes.byteLength }));
  process.exit(0);
}

async function nodeThroughput(profileFile, work) {
  const parsers = await loadParsers();
  const rows = [];
  for (const [index, c] of CASES.entries()) {
    const bytes = readFileSync(join(work, `case-${index}.csv`));
    // Every runner starts from the same flat decoded text, as a file read gives it.
    const text = new TextDecoder().decode(bytes);
    const file = new File([bytes], "bench.csv", { type: "text/csv" });
    const times = { profileFile: [], "papaparse (row callback)": [], udsv: [] };
    for (let round = 0; round < ROUNDS; round++) {
      for (const name of Object.keys(times)) {
        const started = performance.now();
        if (name === "profileFile") await profileFile(file);
        else parsers[name](text);
        times[name].push(performance.now() - started);
      }
    }
    rows.push({ name: c.name, mib: bytes.byteLength / MiB, times, load: load() });
  }
  return rows;
}

function memoryRuns(bundleDir, work) {
  const out = [];
  CASES.forEach((c, index) => {
    const csvPath = join(work, `case-${index}.csv`);
    for (const runner of ["profileFile", "papaparse (row callback)", "udsv"]) {
      const res = spawnSync(process.execPath, ["--expose-gc", fileURLToPath(import.meta.url), "--child", runner, csvPath, bundleDir], {
        encoding: "utf8",
        maxBuffer: 1 << 20,
      });
      if (res.status !== 0) throw new Error(`memory run ${runner} failed: ${res.stderr}`);
      const m = JSON.parse(res.stdout);
      // Growth of the peak over what the process held with the file already in memory.
      const peakGrowth = Math.max(0, m.peak - m.baseline);
      out.push({ name: c.name, runner, fileBytes: m.fileBytes, peakGrowth, peakTotal: m.peak, load: load() });
    }
  });
  return out;
}

function serve(root, dataDir) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".csv": "text/csv" };
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? "/", "http://x").pathname;
    const base = path.startsWith("/data/") ? dataDir : root;
    const file = join(base, path.startsWith("/data/") ? path.slice(6) : path === "/" ? "index.html" : path);
    if (!file.startsWith(base)) return res.writeHead(403).end();
    let size;
    try {
      size = statSync(file).size;
    } catch {
      return res.writeHead(404).end();
    }
    // Any origin may read (the host's page is velmora://localhost, not this server). Streamed:
    // the --huge input is larger than one buffer should be.
    const headers = { "Content-Type": types[extname(file)] ?? "application/octet-stream", "Access-Control-Allow-Origin": "*", "Content-Length": size };
    res.writeHead(200, headers);
    createReadStream(file).pipe(res);
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done(server)));
}

function chromiumPath() {
  for (const name of [process.env.CHROMIUM_PATH, "chromium", "chromium-browser"].filter(Boolean)) {
    try {
      return execFileSync("sh", ["-c", `command -v "${name}"`], { encoding: "utf8" }).trim();
    } catch {
      /* next */
    }
  }
  return "/usr/bin/chromium";
}

function procStatus(pid, key) {
  const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith(`${key}:`));
  return Number(line?.match(/(\d+)/)?.[1] ?? 0) * 1024;
}

/**
 * The renderer of the page that just loaded its input: of Chromium's renderer processes (there
 * are spares), the one holding the most memory. Chromium runs dedicated workers in it too.
 */
async function rendererPid(browser) {
  const session = await browser.newBrowserCDPSession();
  try {
    const { processInfo } = await session.send("SystemInfo.getProcessInfo");
    const renderers = processInfo.filter((p) => p.type === "renderer").map((p) => ({ pid: p.id, rss: procStatus(p.id, "VmRSS") }));
    renderers.sort((a, b) => b.rss - a.rss);
    return renderers[0]?.pid ?? null;
  } finally {
    await session.detach();
  }
}

async function webRuns(outDir, dataDir) {
  const { build } = await import("vite");
  await build({ configFile: false, root: join(HERE, "web"), base: "/", logLevel: "warn", build: { outDir, emptyOutDir: true, minify: process.env.BENCH_MINIFY !== "0" } });
  const server = await serve(outDir, dataDir);
  const url = `http://127.0.0.1:${server.address().port}/?pause=${PAUSE_MS}${LARGE ? "&large" : ""}`;
  const { chromium } = await import("playwright-core");
  const browser = await chromium.launch({ executablePath: chromiumPath(), args: ["--disable-gpu", "--no-first-run", `--js-flags=--expose-gc ${process.env.BENCH_JS_FLAGS ?? ""}`.trim()] });
  try {
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForFunction(() => document.title === "ready");
    const throughput = await page.evaluate(([rounds, names]) => window.bench(rounds, names), [ROUNDS, RUNNER_NAMES]);
    for (const row of throughput) row.load = load();
    const runners = MEMORY ? await page.evaluate((names) => window.runners(names), RUNNER_NAMES) : [];
    await page.close();

    // Peak memory: a fresh page per run; the peak RSS mark of its renderer is reset once the
    // input is in memory, so the figure is what the run itself added.
    const memory = [];
    for (let index = 0; index < CASES.length; index++) {
      for (const runner of runners) {
        const fresh = await browser.newPage();
        await fresh.goto(url);
        await fresh.waitForFunction(() => document.title === "ready");
        const fileBytes = await fresh.evaluate(([i, name]) => window.prepare(i, name), [index, runner]);
        await fresh.evaluate(() => globalThis.gc?.());
        const pid = await rendererPid(browser);
        if (pid === null) {
          memory.push({ name: CASES[index].name, runner, fileBytes, peakGrowth: NaN });
        } else {
          const baseline = procStatus(pid, "VmRSS");
          writeFileSync(`/proc/${pid}/clear_refs`, "5");
          await fresh.evaluate((name) => window.runOnce(name), runner);
          memory.push({ name: CASES[index].name, runner, fileBytes, peakGrowth: procStatus(pid, "VmHWM") - baseline, load: load() });
        }
        await fresh.close();
      }
    }
    let huge = null;
    if (HUGE_MB > 0) {
      const fresh = await browser.newPage();
      await fresh.goto(url);
      await fresh.waitForFunction(() => document.title === "ready");
      const fileBytes = await fresh.evaluate(() => window.prepareHuge());
      await fresh.evaluate(() => globalThis.gc?.());
      const pid = await rendererPid(browser);
      const baseline = procStatus(pid, "VmRSS");
      writeFileSync(`/proc/${pid}/clear_refs`, "5");
      const result = await fresh.evaluate(() => window.runHuge().catch((e) => ({ error: String(e) })));
      huge = { ...result, fileBytes, peakGrowth: procStatus(pid, "VmHWM") - baseline, load: load() };
      await fresh.close();
    }
    return { throughput, memory, huge };
  } finally {
    await browser.close();
    server.close();
  }
}

/** The --huge input on disk, written a piece at a time: no one string could hold it. */
function writeHugeCase(path) {
  const piece = syntheticCsv("quoted", 64 * MiB);
  const body = piece.slice(piece.indexOf("\r\n") + 2);
  const fd = openSync(path, "w");
  try {
    writeSync(fd, piece, null, "latin1");
    for (let written = piece.length; written < HUGE_MB * MiB; written += body.length) writeSync(fd, body, null, "latin1");
  } finally {
    closeSync(fd);
  }
}

function printHuge(huge, where) {
  const times = huge.peakGrowth / huge.fileBytes;
  console.log(`\n${where}: profileFile (worker) on a ${fmt(huge.fileBytes / MiB)} MiB quoted file (${huge.load})`);
  if (huge.error) return console.log(`  FAILED: ${huge.error}  (peak growth ${fmt(huge.peakGrowth / MiB)} MiB)`);
  console.log(`  ${fmt(huge.ms)} ms, ${fmt(huge.fileBytes / MiB / (huge.ms / 1000))} MiB/s, ${huge.rows} rows; peak ${fmt(huge.peakGrowth / MiB)} MiB, ${fmt(times, 2)}x file  target <= ${PEAK_TARGET}x: ${times <= PEAK_TARGET ? "met" : "MISSED"}`);
}

/** The web process of the page: of the host's WebKit web processes, the one holding the most. */
function webProcessPid() {
  // The kernel keeps 15 characters of a command name.
  const pids = descendantsNamed("WebKitWebProcess".slice(0, 15)).map((pid) => ({ pid, rss: procStatus(pid, "VmRSS") }));
  pids.sort((a, b) => b.rss - a.rss);
  return pids[0]?.pid ?? null;
}

/**
 * The web process's RSS once loading the input has settled. No gc() can be called in WebKit's
 * page, and for a second or so after the load its garbage (a hundred MiB for the 20 MB input)
 * is still resident; a baseline taken then would hide what the run itself adds.
 */
async function settledRss(pid) {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  await sleep(1000);
  let last = procStatus(pid, "VmRSS");
  for (let tries = 0; tries < 30; tries++) {
    await sleep(500);
    const now = procStatus(pid, "VmRSS");
    if (Math.abs(now - last) < MiB / 2) return now;
    last = now;
  }
  return last;
}

/** The host with the web-view page embedded in place of the interface. */
async function buildBenchHost() {
  const buildDir = resolve(process.env.BENCH_WEBKIT_BUILD_DIR ?? join(tmpdir(), "velmora-bench-webkit-host"));
  const pageDir = join(buildDir, "bench-page");
  const { build } = await import("vite");
  await build({
    configFile: false,
    root: join(HERE, "webkit"),
    base: "/",
    logLevel: "warn",
    build: { outDir: pageDir, emptyOutDir: true, minify: process.env.BENCH_MINIFY !== "0" },
  });
  const env = { ...process.env, VELMORA_DIST_DIR: pageDir };
  const quiet = { env, stdio: ["ignore", "ignore", "inherit"] };
  execFileSync("cmake", ["-S", ROOT, "-B", buildDir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"], quiet);
  execFileSync("cmake", ["--build", buildDir, "--target", "velmora-agent", "-j", "4"], quiet);
  return join(buildDir, "bin/velmora-agent");
}

/**
 * Calls window[fn](...fnArgs) in the host's page and waits for its promise by polling, so a
 * long run is not cut by the driver's script timeout.
 */
async function inPage(host, fn, fnArgs = [], timeoutMs = 15 * 60_000) {
  await host.execute(
    `const [fn, fnArgs] = arguments;
     window.__benchJob = { done: false };
     Promise.resolve()
       .then(() => window[fn](...fnArgs))
       .then((value) => { window.__benchJob = { done: true, value: value === undefined ? null : value }; },
             (error) => { window.__benchJob = { done: true, error: String((error && error.stack) || error) }; });
     return true;`,
    [fn, fnArgs],
  );
  const started = Date.now();
  for (;;) {
    await new Promise((r) => setTimeout(r, 250));
    const job = await host.execute("return window.__benchJob");
    if (job?.done) {
      if (job.error) throw new Error(`${fn} in the host's page: ${job.error}`);
      return job.value;
    }
    if (Date.now() - started > timeoutMs) throw new Error(`${fn} in the host's page did not finish`);
  }
}

async function webkitRuns(dataDir) {
  const binary = await buildBenchHost();
  const { launchHost } = await loadDesktopHelpers(join(dataDir, "webkit-driver"));
  const server = await serve(join(dataDir, "no-pages"), dataDir);
  const url = `velmora://localhost/index.html?data=${encodeURIComponent(`http://127.0.0.1:${server.address().port}`)}&pause=${PAUSE_MS}${LARGE ? "&large" : ""}`;

  const open = async () => {
    const host = await launchHost({ binary });
    try {
      await host.navigate(url);
      await host.waitFor("return document.title === 'ready'", 30_000);
    } catch (error) {
      await close(host);
      throw error;
    }
    return host;
  };
  const close = async (host) => {
    // The host outlives its driver now and then; this run ends the ones it started, and their
    // WebKit helpers (named here as /proc shortens them), which may otherwise go on writing into
    // the data directories after the host is gone.
    const hosts = ["velmora-agent", "WebKitWebProces", "WebKitNetworkPr"].flatMap((name) => descendantsNamed(name));
    await host.quit();
    for (const pid of hosts) await endProcess(pid);
    // A web process that is still ending may write into these for a moment.
    rmSync(host.dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    rmSync(host.stateHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  };

  try {
    const host = await open();
    let worker, throughput, runners, report;
    try {
      worker = await inPage(host, "checkWorker");
      throughput = await inPage(host, "bench", [ROUNDS, RUNNER_NAMES]);
      for (const row of throughput) row.load = load();
      runners = MEMORY ? await host.execute("return window.runners(arguments[0])", [RUNNER_NAMES]) : [];
      report = await host.execute("return window.workerReport()");
    } finally {
      await close(host);
    }

    const memory = [];
    for (let index = 0; index < CASES.length; index++) {
      for (const runner of runners) {
        const fresh = await open();
        try {
          const fileBytes = await inPage(fresh, "prepare", [index, runner]);
          const pid = webProcessPid();
          if (pid === null) {
            memory.push({ name: CASES[index].name, runner, fileBytes, peakGrowth: NaN });
            continue;
          }
          const baseline = await settledRss(pid);
          writeFileSync(`/proc/${pid}/clear_refs`, "5");
          await inPage(fresh, "runOnce", [runner]);
          memory.push({ name: CASES[index].name, runner, fileBytes, peakGrowth: procStatus(pid, "VmHWM") - baseline, load: load() });
        } finally {
          await close(fresh);
        }
      }
    }
    let huge = null;
    if (HUGE_MB > 0) {
      const fresh = await open();
      try {
        const fileBytes = await inPage(fresh, "prepareHuge");
        const pid = webProcessPid();
        const baseline = await settledRss(pid);
        writeFileSync(`/proc/${pid}/clear_refs`, "5");
        const result = await inPage(fresh, "runHuge").catch((error) => ({ error: String(error) }));
        huge = { ...result, fileBytes, peakGrowth: procStatus(pid, "VmHWM") - baseline, load: load() };
      } finally {
        await close(fresh);
      }
    }
    return { worker, throughput, report, memory, huge };
  } finally {
    server.closeAllConnections();
    server.close();
  }
}

async function endProcess(pid) {
  const alive = () => {
    try {
      return !readFileSync(`/proc/${pid}/stat`, "utf8").includes(") Z ");
    } catch {
      return false;
    }
  };
  for (const [signal, waitMs] of [[null, 3000], ["SIGTERM", 3000], ["SIGKILL", 1000]]) {
    if (signal && alive()) {
      console.error(`host ${pid} still running after quit: ${signal}`);
      process.kill(pid, signal);
    }
    for (let waited = 0; alive() && waited < waitMs; waited += 100) await new Promise((r) => setTimeout(r, 100));
    if (!alive()) return;
  }
}

function printWorkerCheck(worker, report) {
  console.log(`\nWebKit: profiling worker in ${worker.pageUrl.split("?")[0]}`);
  console.log(`  user agent: ${worker.userAgent}`);
  const ran = worker.workerReplied && report.errors.length === 0 && report.constructorErrors.length === 0;
  console.log(`  ${ran ? "ran" : "DID NOT RUN"}: ${report.started} started, ${report.replies} replies over the whole run`);
  console.log(`  ${fmt(worker.bytes / MiB, 2)} MiB check file: worker replied ${worker.workerReplied ? "yes" : "no"}, profile identical to the direct call ${worker.sameAsDirect ? "yes" : "NO"}`);
  for (const url of report.urls) console.log(`  worker script: ${url}`);
  for (const e of report.constructorErrors) console.log(`  new Worker threw: ${e}`);
  for (const e of report.errors) console.log(`  worker error: ${e.message || "(no message)"} at ${e.filename || e.url}:${e.lineno}`);
  if (!ran) console.log("  (profileFile fell back to the page's thread, so its 'worker' figures below are not a worker's)");
}

function printWebMemory(title, memory, process, fresh = "page") {
  console.log(`\n${title}: peak memory (fresh ${fresh} per run; growth of the ${process}'s peak RSS over the loaded file)`);
  for (const m of memory) {
    const times = m.peakGrowth / m.fileBytes;
    const ours = m.runner.startsWith("profile");
    const verdict = ours && Number.isFinite(times) ? `  target <= ${PEAK_TARGET}x: ${times <= PEAK_TARGET ? "met" : "MISSED"}` : "";
    const figure = Number.isFinite(times) ? `${pad(fmt(m.peakGrowth / MiB) + " MiB", 11)} ${pad(fmt(times, 2) + "x file", 11)}` : `${process} not identified`;
    console.log(`  ${pad(m.name, 22)} ${pad(m.runner, 34)} ${figure} (${m.load ?? "load ?"})${verdict}`);
  }
}

function printThroughput(title, rows, reference, ours) {
  const paired = rows.some((row) => row.refs);
  const how = paired ? `each run paired with a ${reference} run of its own, in turn first and second` : "alternating";
  console.log(`\n${title} (median of ${ROUNDS} rounds, ${how})`);
  for (const row of rows) {
    console.log(`  ${row.name} (${row.load ?? "load ?"})`);
    // A runner's reference times: the runs paired with it where there are such, else the round's.
    const refOf = (runner) => row.refs?.[runner] ?? row.times[reference];
    for (const [runner, times] of Object.entries(row.times)) {
      const rate = row.mib / (median(times) / 1000);
      const base = row.mib / (median(refOf(runner)) / 1000);
      const perRound = times.map((ms, round) => refOf(runner)[round] / ms).sort((a, b) => a - b);
      const range = `${fmt(perRound[0], 2)}..${fmt(perRound[perRound.length - 1], 2)}`;
      console.log(`    ${pad(runner, 40)} ${pad(fmt(rate) + " MiB/s", 14)} ${pad(fmt(median(times), 0) + " ms", 10)} x${fmt(rate / base, 2)} of ${reference} (rounds ${range})`);
      if (RAW) console.log(`      ${times.map((ms) => fmt(ms, 0)).join(" ")}`);
    }
    for (const name of ours) {
      if (!row.times[name]) continue;
      const ratio = median(refOf(name)) / median(row.times[name]);
      // The same ratio round by round (each against its own uDSV run): its spread says how far
      // the verdict can be trusted.
      const perRound = row.times[name].map((ms, round) => refOf(name)[round] / ms).sort((a, b) => a - b);
      const spread = `rounds ${fmt(perRound[0], 2)}..${fmt(perRound[perRound.length - 1], 2)}, median ${fmt(median(perRound), 2)}`;
      const verdict = perRound[0] >= 1 ? "met" : perRound[perRound.length - 1] < 1 ? "MISSED" : ratio >= 1 ? "met (not in every round)" : "MISSED (not in every round)";
      console.log(`    target ${name} / ${reference} >= 1.0: ${fmt(ratio, 2)} (${spread}) ${verdict}`);
    }
  }
  if (LARGE) printGrowth(rows);
}

/** ms per MiB at each size, by kind of input: flat means linear. */
function printGrowth(rows) {
  console.log("  growth curve (ms per MiB)");
  const kinds = new Map();
  for (const row of rows) {
    const kind = row.name.replace(/ \d+ MB$/, "");
    if (!kinds.has(kind)) kinds.set(kind, []);
    kinds.get(kind).push(row);
  }
  for (const [kind, sized] of kinds) {
    console.log(`    ${kind}`);
    for (const runner of Object.keys(sized[0].times)) {
      const points = sized.map((row) => `${fmt(row.mib, 0)} MiB ${fmt(median(row.times[runner]) / row.mib, 1)}`);
      console.log(`      ${pad(runner, 34)} ${points.join("   ")}`);
    }
  }
}

async function main() {
  if (args[0] === "--child") return child(args[1], args[2], args[3]);
  const work = mkdtempSync(join(tmpdir(), "velmora-bench-profile-"));
  try {
    const { profileFile } = await bundleForNode(join(work, "node"));
    CASES.forEach((c, index) => writeFileSync(join(work, `case-${index}.csv`), syntheticCsv(c.kind, c.bytes), "latin1"));
    if (HUGE_MB > 0) writeHugeCase(join(work, "huge.csv"));
    console.log(`Node ${process.version}, ${ROUNDS} rounds, ${load()}`);
    if (TARGETS.has("node")) {
      printThroughput("Node: read and profile vs bare parse", await nodeThroughput(profileFile, work), REFERENCE, ["profileFile"]);

      console.log("\nNode: peak memory (fresh process per run; growth of max RSS over the loaded file)");
      for (const m of memoryRuns(join(work, "node"), work)) {
        const times = m.peakGrowth / m.fileBytes;
        const verdict = m.runner === "profileFile" ? `  target <= ${PEAK_TARGET}x: ${times <= PEAK_TARGET ? "met" : "MISSED"}` : "";
        console.log(`  ${pad(m.name, 22)} ${pad(m.runner, 34)} ${pad(fmt(m.peakGrowth / MiB) + " MiB", 11)} ${fmt(times, 2)}x file   (process max RSS ${fmt(m.peakTotal / MiB)} MiB, ${m.load})${verdict}`);
      }
    }

    const webRows = (throughput) => throughput.map((r) => ({ name: r.name, mib: r.mib, times: r.ms, refs: r.refs, load: r.load }));
    const ours = ["profileFile (worker)", "profile (main thread)"];
    if (TARGETS.has("chromium")) {
      const web = await webRuns(join(work, "web"), work);
      printThroughput("Web view (headless Chromium)", webRows(web.throughput), REFERENCE, ours);
      printWebMemory("Web view", web.memory, "renderer");
      if (web.huge) printHuge(web.huge, "Web view (headless Chromium)");
    }

    if (TARGETS.has("webkit")) {
      if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) {
        console.log('\nWebKit: skipped (no display; run under xvfb-run -a -s "-screen 0 1400x1000x24")');
      } else {
        const webkit = await webkitRuns(work);
        printWorkerCheck(webkit.worker, webkit.report);
        printThroughput("Web view (WebKitGTK in the host, velmora://localhost)", webRows(webkit.throughput), REFERENCE, ours);
        printWebMemory("WebKit", webkit.memory, "web process", "host");
        if (webkit.huge) printHuge(webkit.huge, "WebKit (web process)");
      }
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
