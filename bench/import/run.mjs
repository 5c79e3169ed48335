#!/usr/bin/env node
// Import benchmark: a large CSV handed to the chat (the Data screen's file picker), profiled on
// the import card, imported with Import (profile, description, registry entry, a summary
// document and at most 300 row documents) until the dataset card shows, against a local
// backend on the deployment's port, in headless Chromium and in the host's web view.
//   node bench/import/run.mjs [--mb 50] [--targets chromium,webkit]
//   xvfb-run -a -s "-screen 0 1400x1000x24" node bench/import/run.mjs --targets webkit
// Needs `make build` (backend, host and dist/ built for $VELMORA_DEPLOYMENT).
// The bare profile is the import card's own profile of the same File in the same page (the
// interface's profileFile, nothing else runs then); the import's cost is Import to dataset card.
// Peak memory is the growth of the renderer's (Chromium) or web process's (WebKit) peak RSS
// over what it held with the file's text already loaded, for the profile and for the import
// (the mark is reset between them; both are growth over the same baseline).
// Targets: the import adds at most 1 s to the bare profile, and the peak stays within the
// profiler's own bound (3x the file). It also prints the engine's own round trip for one document
// POST, 40 in a row, and what 301 such writes one after another cost at the least. Not part of
// `make test`.
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:http";
import { mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { syntheticCsv } from "../profile/generate.mjs";
import { PAGE_JOB } from "./page-job.mjs";
import { descendantsNamed } from "../lib/proc.mjs";
import { loadDesktopHelpers } from "../lib/desktop-helpers.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = resolve(HERE, "../..");
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at === -1 ? fallback : args[at + 1];
};
const MB = Number(option("--mb", "50"));
const TARGETS = new Set(option("--targets", "chromium,webkit").split(","));
const MiB = 1024 * 1024;
const ADDED_TARGET_MS = 1000;
const PEAK_TARGET = 3;
const STEP_TIMEOUT_MS = 10 * 60_000;
const BUILD_DIR = resolve(process.env.VELMORA_BUILD_DIR ?? join(ROOT, "build"));
const DIST_DIR = resolve(process.env.VELMORA_DIST_DIR ?? join(ROOT, "dist"));
const DEPLOYMENT_FILE = resolve(process.env.VELMORA_DEPLOYMENT ?? join(ROOT, "config/deployment.json"));
const BACKEND_BIN = join(BUILD_DIR, "bin/velmora-backend");
const DEPLOYMENT = JSON.parse(readFileSync(DEPLOYMENT_FILE, "utf8"));
const PORT = Number(DEPLOYMENT.apiHost.split(":")[1] ?? 443);
const FILE_NAME = "bench-orders.csv";
const FLOOR_WRITES = 40;
// The writes an import makes one after another: its rows and the summary.
const IMPORT_WRITES = 301;
const floorArgs = (backend, email) => [`https://${DEPLOYMENT.baasHost}/v1`, DEPLOYMENT.projectId, DEPLOYMENT.databaseId, backend.organisationOf(email), FLOOR_WRITES];
const load = () => `load ${loadavg()[0].toFixed(1)} on ${availableParallelism()} cores`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fmt = (n, digits = 0) => n.toFixed(digits);

function portInUse(port) {
  return new Promise((done) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.once("connect", () => (socket.destroy(), done(true)));
    socket.once("error", () => done(false));
  });
}

async function startBackend(allowOrigins) {
  if (await portInUse(PORT)) throw new Error(`port ${PORT} is in use; the benchmark starts its own backend there`);
  const dataDir = mkdtempSync(join(tmpdir(), "velmora-bench-import-"));
  const argv = ["--data", dataDir, "--port", String(PORT), ...allowOrigins.flatMap((o) => ["--allow-origin", o])];
  // --backend-log FILE keeps the backend's request log (method, path, status, time in the backend).
  const logFile = option("--backend-log", "");
  const child = spawn(BACKEND_BIN, argv, { stdio: ["ignore", "ignore", logFile ? openSync(logFile, "w") : "ignore"] });
  const exited = new Promise((r) => child.once("exit", r));
  for (let waited = 0; !(await portInUse(PORT)); waited += 50) {
    if (waited > 10_000) throw new Error("the backend did not listen");
    await sleep(50);
  }
  const organisations = new Map();
  return {
    dataDir,
    organisationOf: (email) => organisations.get(email),
    seedDemo(email) {
      const out = execFileSync(BACKEND_BIN, ["admin", "--data", dataDir, "seed-demo", email], { encoding: "utf8" });
      const password = /password:\s*(\S+)/i.exec(out)?.[1];
      if (!password) throw new Error(`seed-demo printed no password: ${out}`);
      organisations.set(email, /organisation:\s*(\S+)/i.exec(out)?.[1] ?? "");
      return password;
    },
    async stop() {
      child.kill("SIGTERM");
      await exited;
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** The built interface as a web page on loopback (unknown paths get index.html). */
function serveDist() {
  const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".wasm": "application/wasm" };
  const server = createServer((req, res) => {
    let file = normalize(join(DIST_DIR, decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname)));
    if (!file.startsWith(DIST_DIR + sep) && file !== DIST_DIR) return res.writeHead(403).end();
    let body;
    try {
      body = readFileSync(file);
    } catch {
      file = join(DIST_DIR, "index.html");
      body = readFileSync(file);
    }
    res.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" }).end(body);
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done(server)));
}

function procStatus(pid, key) {
  const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith(`${key}:`));
  return Number(line?.match(/(\d+)/)?.[1] ?? 0) * 1024;
}

/** The file's text into the page in pieces, so no one driver message carries all of it. */
async function loadText(execute, text) {
  await execute("window.__benchCsv = []; return true;", []);
  const piece = 4 * MiB;
  for (let at = 0; at < text.length; at += piece) {
    await execute("window.__benchCsv.push(arguments[0]); return true;", [text.slice(at, at + piece)]);
  }
}

/** RSS once it has stopped moving (garbage from loading the text is still resident for a while). */
async function settledRss(pid) {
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

async function chromiumRun(backend, text, pageUrl) {
  const { chromium } = await import("playwright-core");
  const chromiumPath = execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser || echo /usr/bin/chromium"], { encoding: "utf8" }).trim();
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH || chromiumPath, args: ["--disable-gpu", "--no-first-run", "--js-flags=--expose-gc"] });
  try {
    const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    // The stand-in human check, as the browser tests use; nothing reaches Google.
    const standIn = join(ROOT, "e2e/fixtures/stand-in-recaptcha.js");
    await page.route(/^https:\/\/(www\.)?(google|gstatic|recaptcha)\.(com|net)\//, (route) =>
      /\/recaptcha\/api\.js(\?|$)/.test(route.request().url()) ? route.fulfill({ path: standIn, contentType: "text/javascript" }) : route.abort(),
    );
    const email = `bench-import-${Date.now().toString(36)}@acme.example`;
    const password = backend.seedDemo(email);
    await page.goto(`${pageUrl}/#/auth`);
    await page.getByLabel("Email").fill(email);
    await page.getByLabel("Password").fill(password);
    await page.getByRole("checkbox", { name: "I'm not a robot" }).click();
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await page.getByText("Verify you're human").waitFor();
    await page.getByRole("checkbox", { name: "I'm not a robot" }).click();
    await page.getByText("Verify you're human").waitFor({ state: "hidden" });
    // A route sends every request of the page through the driver: 10 ms more a round trip.
    await page.unrouteAll();
    await page.goto(`${pageUrl}/#/data`);
    await page.getByTestId("data-file-input").waitFor({ state: "attached" });

    const execute = (script, fnArgs) => page.evaluate(([s, a]) => new Function(s).apply(null, a), [script, fnArgs]);
    await execute(PAGE_JOB, []);
    await loadText(execute, text);
    await page.evaluate(() => globalThis.gc?.());
    const session = await browser.newBrowserCDPSession();
    const { processInfo } = await session.send("SystemInfo.getProcessInfo");
    await session.detach();
    const renderers = processInfo.filter((p) => p.type === "renderer").map((p) => ({ pid: p.id, rss: procStatus(p.id, "VmRSS") }));
    renderers.sort((a, b) => b.rss - a.rss);
    const pid = renderers[0]?.pid;
    const baseline = await settledRss(pid);
    writeFileSync(`/proc/${pid}/clear_refs`, "5");
    const profiled = await page.evaluate(([name, ms]) => window.__benchProfile(name, ms), [FILE_NAME, STEP_TIMEOUT_MS]);
    const profilePeak = procStatus(pid, "VmHWM") - baseline;
    writeFileSync(`/proc/${pid}/clear_refs`, "5");
    const imported = await page.evaluate((ms) => window.__benchImport(ms), STEP_TIMEOUT_MS);
    const importPeak = procStatus(pid, "VmHWM") - baseline;
    const floor = await page.evaluate((a) => window.__benchWriteFloor(...a), floorArgs(backend, email));
    return { ...profiled, ...imported, ...floor, profilePeak, importPeak, load: load() };
  } finally {
    await browser.close();
  }
}

/** Calls window[fn](...fnArgs) in the host's page and polls for its promise (no script timeout). */
async function inPage(host, fn, fnArgs) {
  await host.execute(
    `const [fn, fnArgs] = arguments;
     window.__benchJob = { done: false };
     Promise.resolve().then(() => window[fn](...fnArgs)).then(
       (value) => { window.__benchJob = { done: true, value }; },
       (error) => { window.__benchJob = { done: true, error: String((error && error.stack) || error) }; });
     return true;`,
    [fn, fnArgs],
  );
  for (const started = Date.now(); Date.now() - started < STEP_TIMEOUT_MS + 10_000; ) {
    await sleep(250);
    const job = await host.execute("return window.__benchJob");
    if (job?.done) {
      if (job.error) throw new Error(`${fn} in the host's page: ${job.error}`);
      return job.value;
    }
  }
  throw new Error(`${fn} in the host's page did not finish`);
}

async function webkitRun(backend, text, work) {
  const { launchHost, signIn } = await loadDesktopHelpers(join(work, "webkit-driver"));
  const email = `bench-import-${Date.now().toString(36)}@acme.example`;
  const password = backend.seedDemo(email);
  // The host trusts the certificate of the backend whose data directory it is given.
  const host = await launchHost({ binary: join(BUILD_DIR, "bin/velmora-agent"), env: { VELMORA_BACKEND_DATA: backend.dataDir } });
  const hosts = descendantsNamed("velmora-agent");
  try {
    await host.waitFor("return Boolean(document.querySelector('#email'))", 30_000);
    await signIn(host, email, password);
    await host.waitFor(`return !!document.querySelector('[data-testid="chat-screen"]')`, 30_000).catch(async (error) => {
      throw new Error(`${error.message}\nthe host's page shows: ${await host.execute("return document.body.innerText")}`);
    });
    await host.execute(`location.hash = "#/data"; return true;`);
    await host.waitFor(`return !!document.querySelector('[data-testid="data-file-input"]')`, 30_000);
    await host.execute(PAGE_JOB.replace(/true;\s*$/, "return true;"));
    await loadText((script, fnArgs) => host.execute(script, fnArgs), text);
    const pids = descendantsNamed("WebKitWebProces").map((pid) => ({ pid, rss: procStatus(pid, "VmRSS") }));
    pids.sort((a, b) => b.rss - a.rss);
    const pid = pids[0]?.pid;
    if (!pid) throw new Error("the host's web process was not found");
    const baseline = await settledRss(pid);
    writeFileSync(`/proc/${pid}/clear_refs`, "5");
    const profiled = await inPage(host, "__benchProfile", [FILE_NAME, STEP_TIMEOUT_MS]);
    const profilePeak = procStatus(pid, "VmHWM") - baseline;
    writeFileSync(`/proc/${pid}/clear_refs`, "5");
    const imported = await inPage(host, "__benchImport", [STEP_TIMEOUT_MS]);
    const importPeak = procStatus(pid, "VmHWM") - baseline;
    const floor = await inPage(host, "__benchWriteFloor", floorArgs(backend, email));
    return { ...profiled, ...imported, ...floor, profilePeak, importPeak, load: load() };
  } finally {
    await host.quit();
    for (const pid of hosts) {
      try {
        process.kill(pid, 0);
        await sleep(2000);
        process.kill(pid, "SIGTERM");
      } catch {
        /* ended with its driver */
      }
    }
    rmSync(host.dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    rmSync(host.stateHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

function report(title, r) {
  const added = r.importMs;
  const peak = Math.max(r.profilePeak, r.importPeak);
  const times = peak / r.bytes;
  console.log(`\n${title} (${r.load})`);
  console.log(`  import card:  ${r.profileText.replace(/\s+/g, " ").slice(0, 140)}`);
  console.log(`  dataset card: ${r.datasetText.replace(/\s+/g, " ").slice(0, 140)}`);
  console.log(`  bare profile (file handed over to the import card's profile): ${fmt(r.profileMs)} ms`);
  console.log(`  import (Import pressed to the dataset card):                  ${fmt(r.importMs)} ms`);
  console.log(`  time to the dataset card (hand-over to dataset card):         ${fmt(r.profileMs + r.importMs)} ms`);
  console.log(`  target import adds <= ${ADDED_TARGET_MS} ms to the bare profile: ${fmt(added)} ms ${added <= ADDED_TARGET_MS ? "met" : "MISSED"}`);
  // Rows are written strictly one after another, so the engine's own round trip bounds the import.
  const floorMs = IMPORT_WRITES * r.postMs;
  console.log(`  this engine's round trip, ${FLOOR_WRITES} in a row: document POST ${fmt(r.postMs, 1)} ms, GET ${fmt(r.getMs, 1)} ms`);
  console.log(`  floor of ${IMPORT_WRITES} writes one at a time: ${fmt(floorMs)} ms (${floorMs <= ADDED_TARGET_MS ? "within" : "beyond"} the ${ADDED_TARGET_MS} ms target)`);
  const mib = (bytes) => `${fmt(bytes / MiB, 1)} MiB (${fmt(bytes / r.bytes, 2)}x file)`;
  console.log(`  peak memory over the loaded text: profile ${mib(r.profilePeak)}, import ${mib(r.importPeak)}`);
  console.log(`  target peak <= ${PEAK_TARGET}x file: ${fmt(times, 2)}x ${times <= PEAK_TARGET ? "met" : "MISSED"}`);
}

async function main() {
  const work = mkdtempSync(join(tmpdir(), "velmora-bench-import-work-"));
  const text = syntheticCsv("quoted", MB * MiB);
  console.log(`Import of a quoted mixed CSV, ${fmt(Buffer.byteLength(text) / MiB, 1)} MiB; ${load()}`);
  const server = await serveDist();
  const pageUrl = `http://127.0.0.1:${server.address().port}`;
  const backend = await startBackend([pageUrl, pageUrl.replace("127.0.0.1", "localhost")]);
  try {
    if (TARGETS.has("chromium")) report("Chromium (headless, the interface as a web page)", await chromiumRun(backend, text, pageUrl));
    if (TARGETS.has("webkit")) {
      if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) console.log('\nWebKit: skipped (no display; run under xvfb-run -a -s "-screen 0 1400x1000x24")');
      else report("WebKit (the host's web view, through its forwarding)", await webkitRun(backend, text, work));
    }
  } finally {
    server.close();
    await backend.stop();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
