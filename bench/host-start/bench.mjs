// Start of velmora-agent against Chromium's app mode on the same interface build: the moment the
// sign-in form is drawn, and idle memory. Run through ./run (a virtual display whose screen it
// can read).
//
// Drawn: both pages report when their first form is in the DOM and a frame has been painted
// since (the host's bridge script sends app.first_paint, the host logs it; Chromium's page gets
// the same observer from the page server). The screen capture checks the mark: Xvfb keeps its
// screen in a file (-fbdir), read every few milliseconds; the capture time is the first sample
// from which the screen equals what it shows once settled.
// Accessibility: after the rounds each host starts once more, and accessible.py asks the
// accessibility bus for the sign-in form's fields inside its web content (a faster start that
// loses them has missed).
// Memory: summed PSS and USS of the started process, its descendants and the helpers it caused
// to start outside its tree (session bus, accessibility bus), after IDLE_SECONDS of idling.
// The mark is on the pages they use counted once each ("alone"), which does not move with
// what else runs on the machine; PSS does (see ownPagesKiB).
import { spawn } from "node:child_process";
import { closeSync, existsSync, mkdtempSync, openSync, readFileSync, readSync, readdirSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";

const ROOT = resolve(new URL("../..", import.meta.url).pathname);
const HERE = resolve(new URL(".", import.meta.url).pathname);
const BUILD_DIR = resolve(process.env.VELMORA_BUILD_DIR ?? join(ROOT, "build"));
const DIST_DIR = resolve(process.env.VELMORA_DIST_DIR ?? join(ROOT, "dist"));
const HOST_BIN = join(BUILD_DIR, "bin/velmora-agent");
const CHROMIUM = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const WARMUP = Number(process.env.WARMUP ?? 1);
const IDLE_SECONDS = Number(process.env.IDLE_SECONDS ?? 10);
const SCREEN_FILE = process.env.VELMORA_BENCH_FBDIR ? join(process.env.VELMORA_BENCH_FBDIR, "Xvfb_screen0") : "";
const START_TIMEOUT_MS = 30_000;
const SETTLE_MS = 2_000;
const HELPERS = /^(dbus-daemon|dbus-launch|at-spi-bus-laun|at-spi2-registr|dconf-service|gvfsd.*|xdg-.*)$/;

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png",
  ".ico": "image/x-icon", ".svg": "image/svg+xml", ".json": "application/json" };
// The same observer as the host's bridge script, reporting to the page server.
const DRAWN_SNIPPET = `<script>(() => {
  let formAt = 0, frameAt = 0;
  const report = () => { const drawnAt = Date.now(); const n = performance.getEntriesByType("navigation")[0];
    fetch("/__drawn", { method: "POST", body: JSON.stringify({ drawnAt, navigationStart: performance.timeOrigin,
      domContentLoaded: n ? performance.timeOrigin + n.domContentLoadedEventEnd : 0, formAt, frameAt }) }); };
  const drawn = () => { formAt = Date.now(); requestAnimationFrame(() => { frameAt = Date.now(); setTimeout(report, 0); }); };
  const watch = new MutationObserver(() => { if (document.querySelector("form, textarea")) { watch.disconnect(); drawn(); } });
  watch.observe(document, { childList: true, subtree: true });
})();</script>`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (!s.length) return NaN;
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const load = () => loadavg().map((x) => x.toFixed(1)).join(" ");

/** Serves dist/ like the host does (unknown paths get index.html), with the observer added. */
function pageServer() {
  let onDrawn = () => {};
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    if (path === "/__drawn") {
      let body = "";
      req.on("data", (b) => (body += b));
      req.on("end", () => {
        onDrawn(JSON.parse(body));
        res.writeHead(204).end();
      });
      return;
    }
    let file = normalize(join(DIST_DIR, path));
    if (!file.startsWith(DIST_DIR) || !existsSync(file) || path === "/") file = join(DIST_DIR, "index.html");
    let body = readFileSync(file);
    if (file.endsWith("index.html")) body = Buffer.from(body.toString("utf8").replace("<head>", `<head>${DRAWN_SNIPPET}`));
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
  });
  return new Promise((done) =>
    server.listen(0, "127.0.0.1", () =>
      done({
        url: `http://127.0.0.1:${server.address().port}/`,
        expectDrawn: () => new Promise((r) => (onDrawn = r)),
        close: () => new Promise((r) => server.close(r)),
      }),
    ),
  );
}

/** Samples the virtual screen (every 8th row) until stopped; keeps only samples that changed. */
function screenSampler() {
  if (!SCREEN_FILE || !existsSync(SCREEN_FILE)) return null;
  const fd = openSync(SCREEN_FILE, "r");
  const head = Buffer.alloc(100);
  readSync(fd, head, 0, 100, 0);
  const at = (i) => head.readUInt32BE(i * 4);
  const [headerSize, height, bytesPerLine, colours] = [at(0), at(5), at(12), at(19)];
  const dataStart = headerSize + colours * 12;
  const rows = [];
  for (let y = 0; y < height; y += 8) rows.push(y);
  const read = () => {
    const buf = Buffer.alloc(rows.length * bytesPerLine);
    rows.forEach((y, i) => readSync(fd, buf, i * bytesPerLine, bytesPerLine, dataStart + y * bytesPerLine));
    return buf;
  };
  const frames = [];
  let running = true;
  const loop = (async () => {
    while (running) {
      const t = Date.now();
      const buf = read();
      if (!frames.length || !frames[frames.length - 1].buf.equals(buf)) frames.push({ t, buf });
      await sleep(3);
    }
  })();
  const differs = (a, b) => {
    let n = 0;
    for (let i = 0; i < a.length; i += 4) if (a.readUInt32LE(i) !== b.readUInt32LE(i)) n++;
    return n / (a.length / 4) > 0.005;  // more than a caret's worth
  };
  return {
    /** When the screen first showed what it shows now (wall clock), after the sampling stops. */
    async settledSince() {
      running = false;
      await loop;
      const final = read();
      closeSync(fd);
      let since = NaN;
      for (let i = frames.length - 1; i >= 0; i--) {
        if (differs(frames[i].buf, final)) break;
        since = frames[i].t;
      }
      return since;
    },
  };
}

function processTable() {
  const table = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      table.set(Number(name), { comm, ppid });
    } catch {
      /* gone */
    }
  }
  return table;
}

function descendants(root, table) {
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const [pid, p] of table) if (p.ppid === out[i]) out.push(pid);
  return out;
}

/** Helper processes on this display that were not there when the bench began. */
function helpersOnDisplay(table, before, exclude) {
  const display = `DISPLAY=${process.env.DISPLAY}`;
  return [...table].filter(([pid, p]) => {
    if (before.has(pid) || exclude.includes(pid) || !HELPERS.test(p.comm)) return false;
    try {
      return readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(display);
    } catch {
      return false;
    }
  }).map(([pid]) => pid);
}

/** Summed PSS and USS (private pages only, which other programs on the machine cannot share) in KiB. */
function memoryKiB(pids) {
  let pss = 0;
  let uss = 0;
  const field = (text, name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, "m"))?.[1] ?? 0);
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      pss += field(rollup, "Pss");
      uss += field(rollup, "Private_Clean") + field(rollup, "Private_Dirty");
    } catch {
      /* exited or not ours to read */
    }
  }
  return { pss, uss, ownKiB: ownPagesKiB(pids) };
}

/**
 * The memory of these processes as if nothing else ran on the machine: each resident page of a
 * file (libraries, shared memory) counted once however many of them map it, plus their other
 * pages' PSS. PSS alone splits a library's pages among every process on the machine that maps
 * it, so another WebKit program running beside the benchmark took ~90 MiB off the host's figure.
 * Needs the page frame numbers in /proc/PID/pagemap (root); NaN without them.
 */
function ownPagesKiB(pids) {
  const frames = new Set();
  let other = 0;
  let readable = false;
  for (const pid of pids) {
    let smaps;
    let fd;
    try {
      smaps = readFileSync(`/proc/${pid}/smaps`, "utf8");
      fd = openSync(`/proc/${pid}/pagemap`, "r");
    } catch {
      continue; // exited
    }
    try {
      for (const block of smaps.split(/\n(?=[0-9a-f]+-[0-9a-f]+ )/)) {
        const head = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)/.exec(block);
        const rss = Number(/^Rss:\s+(\d+) kB/m.exec(block)?.[1] ?? 0);
        if (!head || rss === 0) continue;
        if (!head[3].startsWith("/")) {
          other += Number(/^Pss:\s+(\d+) kB/m.exec(block)?.[1] ?? 0);
          continue;
        }
        const first = parseInt(head[1], 16) / 4096;
        const pages = parseInt(head[2], 16) / 4096 - first;
        const buf = Buffer.alloc(pages * 8);
        readSync(fd, buf, 0, buf.length, first * 8);
        for (let i = 0; i < pages; i++) {
          const entry = buf.readBigUInt64LE(i * 8);
          if (!(entry >> 63n)) continue; // not resident
          const frame = entry & ((1n << 55n) - 1n);
          if (frame) readable = true;
          frames.add(frame);
        }
      }
    } finally {
      closeSync(fd);
    }
  }
  return readable ? frames.size * 4 + other : NaN;
}


/**
 * The machine's CPU time so far (jiffies, all cores), from /proc/stat: busy here, and stolen (a
 * virtual machine's cores taken by its hypervisor for others, which the load average misses).
 */
function machineCpu() {
  const [, ...f] = readFileSync("/proc/stat", "utf8").split("\n")[0].trim().split(/\s+/).map(Number);
  const idle = f[3] + f[4];
  const steal = f[7];
  const total = f.slice(0, 8).reduce((a, b) => a + b, 0);
  return { busy: total - idle - steal, steal, total };
}

/** CPU time (user + system, ms) the given processes have used so far. */
function cpuMs(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      ticks += Number(f[11]) + Number(f[12]);
    } catch {
      /* gone */
    }
  }
  return ticks * 10; // USER_HZ is 100 on Linux
}

/** A process that still runs (or is still exiting); a zombie has finished. */
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return !"ZX".includes(stat[stat.lastIndexOf(")") + 2]);
  } catch {
    return false;
  }
}

/**
 * Ends one run and returns once every process of it has exited: the started program, all of its
 * descendants (taken before the signal, as they are re-parented once it exits) and the helpers
 * it caused on this display. Otherwise one still exiting, or a helper still serving its display
 * (dbus-launch keeps the bus address), would meet the next start. Returns what had to be waited for.
 */
async function stop(child, before) {
  const table = processTable();
  const own = descendants(child.pid, table);
  const run = [...new Set([...own, ...helpersOnDisplay(table, before, own)])];
  const exited =
    child.exitCode !== null || child.signalCode !== null ? Promise.resolve() : new Promise((r) => child.once("exit", r));
  const kill = (targets, signal) => {
    for (const target of targets) {
      try {
        process.kill(target, signal);
      } catch {
        /* already gone */
      }
    }
  };
  const t0 = Date.now();
  kill([-child.pid, ...run], "SIGTERM");
  const timer = setTimeout(() => kill([-child.pid], "SIGKILL"), 5_000);
  await exited;
  clearTimeout(timer);
  const lingering = run.filter(running).map((pid) => table.get(pid)?.comm ?? String(pid));
  for (let waited = 0; run.some(running); waited += 20) {
    if (waited === 1_000) kill(run.filter(running), "SIGKILL");
    if (waited >= 10_000) throw new Error(`processes of the last run do not exit: ${run.filter(running).join(" ")}`);
    await sleep(20);
  }
  return { lingering, stopMs: Date.now() - t0 };
}

async function measure(name, start, before) {
  const home = mkdtempSync(join(tmpdir(), `velmora-bench-${name}-`));
  const screen = screenSampler();
  const cpu0 = machineCpu();
  const t0 = Date.now();
  const { child, drawn } = start(home);
  const timeout = sleep(START_TIMEOUT_MS).then(() => {
    throw new Error(`${name}: the sign-in form was not drawn within ${START_TIMEOUT_MS} ms`);
  });
  let helpers = [];
  let result;
  try {
    const times = await Promise.race([drawn, timeout]);
    // How busy the machine was while this one started, and how much CPU the start itself took.
    const cpu1 = machineCpu();
    const startTable = processTable();
    const startCpuMs = cpuMs([...descendants(child.pid, startTable), ...helpersOnDisplay(startTable, before, [])]);
    const cores = (key) => ((cpu1[key] - cpu0[key]) / (cpu1.total - cpu0.total)) * availableParallelism();
    const machineBusy = cores("busy");
    const machineStolen = cores("steal");
    await sleep(1_000);
    const shown = screen ? await screen.settledSince() : NaN;
    await sleep(IDLE_SECONDS * 1000 - 1_000);
    const table = processTable();
    const own = descendants(child.pid, table);
    helpers = helpersOnDisplay(table, before, own);
    const memory = memoryKiB([...own, ...helpers]);
    result = {
      drawnMs: times.drawnAt - t0,
      capturedMs: shown - t0,
      navigationMs: times.navigationStart - t0,
      loadedMs: times.domContentLoaded - t0,
      formMs: times.formAt ? times.formAt - t0 : NaN,
      frameMs: times.frameAt ? times.frameAt - t0 : NaN,
      // The host's own start-up points (velmora-agent logs them beside the page's times).
      hostMs: Object.fromEntries(Object.entries(times.host ?? {}).map(([k, v]) => [k, v - t0])),
      pssMiB: memory.pss / 1024,
      ussMiB: memory.uss / 1024,
      ownMiB: memory.ownKiB / 1024,
      startCpuMs,
      machineBusy,
      machineStolen,
      processes: own.length,
      helpers: helpers.map((pid) => table.get(pid).comm),
    };
    return result;
  } finally {
    const stopped = await stop(child, before);
    if (result) Object.assign(result, stopped);
    rmSync(home, { recursive: true, force: true });
    await sleep(SETTLE_MS); // the machine quiet again (the exited processes' memory freed) before the next start
  }
}

/** Starts a host once more and asks the accessibility bus for its sign-in fields. */
async function accessible(start, before) {
  const home = mkdtempSync(join(tmpdir(), "velmora-bench-a11y-"));
  const { child, drawn } = start(home);
  try {
    await Promise.race([drawn, sleep(START_TIMEOUT_MS).then(() => { throw new Error("the sign-in form was not drawn"); })]);
    const check = spawn("/usr/bin/python3", [join(HERE, "accessible.py"), "10"], { stdio: ["ignore", "pipe", "pipe"] });
    let said = "";
    check.stdout.on("data", (b) => (said += b));
    check.stderr.on("data", (b) => (said += b));
    const code = await new Promise((r) => check.once("exit", r));
    return { ok: code === 0, said: said.trim().split("\n").pop() };
  } catch (e) {
    return { ok: false, said: e.message };
  } finally {
    await stop(child, before);
    rmSync(home, { recursive: true, force: true });
    await sleep(SETTLE_MS);
  }
}

function startHost(home, binary = HOST_BIN) {
  // The window alone: no local backend started beside it (a program that does not exist).
  const env = { ...process.env, XDG_DATA_HOME: join(home, "data"), XDG_STATE_HOME: join(home, "state"),
    XDG_CACHE_HOME: join(home, "cache"), VELMORA_BACKEND_BIN: "/nonexistent/velmora-backend" };
  // HOST_ENV="NAME=value ..." tries the host with more settings (to see where its start goes).
  for (const pair of (process.env.HOST_ENV ?? "").split(" ").filter(Boolean)) {
    const at = pair.indexOf("=");
    env[pair.slice(0, at)] = pair.slice(at + 1);
  }
  const child = spawn(binary, [], { env, detached: true, stdio: ["ignore", "pipe", "ignore"] });
  const drawn = new Promise((resolveDrawn, fail) => {
    let seen = "";
    child.stdout.on("data", (b) => {
      seen += String(b);
      const line = /first screen is drawn (\{.*\})/.exec(seen);
      if (line) resolveDrawn(JSON.parse(line[1]));
    });
    child.once("exit", (code) => fail(new Error(`velmora-agent exited (${code}) before its first screen was drawn`)));
  });
  return { child, drawn };
}

function startChromium(page) {
  return (home) => {
    const drawn = page.expectDrawn();
    const child = spawn(CHROMIUM, [`--app=${page.url}`, `--user-data-dir=${join(home, "profile")}`, "--no-first-run",
      "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--password-store=basic", "--window-size=1100,800",
      // The host draws without the GPU (software painting); so does Chromium here.
      "--disable-gpu",
      // Chromium refuses to start as root with its sandbox on.
      ...(process.getuid?.() === 0 ? ["--no-sandbox"] : [])],
    { detached: true, stdio: "ignore" });
    return { child, drawn };
  };
}

const fmt = (x) => (Number.isFinite(x) ? x.toFixed(0).padStart(5) : "    -");

async function main() {
  for (const [what, path] of [["velmora-agent", HOST_BIN], ["chromium", CHROMIUM], ["dist", join(DIST_DIR, "index.html")]]) {
    if (!existsSync(path)) throw new Error(`${what} not found at ${path}`);
  }
  const page = await pageServer();
  const before = new Set(processTable().keys());
  // APPS=velmora-agent measures the host alone (to try settings with HOST_ENV); HOST_BIN_BEFORE
  // adds another host binary (a build from before a change) to the same rounds.
  const names = (process.env.APPS ?? "velmora-agent,chromium --app").split(",");
  if (process.env.HOST_BIN_BEFORE) names.push("velmora (before)");
  const starters = { "velmora-agent": startHost, "chromium --app": startChromium(page),
    "velmora (before)": (home) => startHost(home, process.env.HOST_BIN_BEFORE) };
  // HOST_BINS="name=path ..." adds more host binaries (variants of one change) to the same rounds.
  for (const pair of (process.env.HOST_BINS ?? "").split(" ").filter(Boolean)) {
    const at = pair.indexOf("=");
    const name = `velmora ${pair.slice(0, at)}`;
    names.push(name);
    starters[name] = (home) => startHost(home, pair.slice(at + 1));
  }
  const results = Object.fromEntries(names.map((n) => [n, []]));
  console.log(`host-start: ${WARMUP} warm-up + ${ROUNDS} rounds, ${IDLE_SECONDS} s idle, dist ${DIST_DIR}`);
  console.log(`load average ${load()} on ${availableParallelism()} cores; screen capture ${SCREEN_FILE ? "on" : "off (no -fbdir)"}`);
  try {
    let previous = "nothing";
    for (let round = 1 - WARMUP; round <= ROUNDS; round++) {
      // Alternate which one goes first, so neither always meets a warmer cache.
      const order = round % 2 ? names : [...names].reverse();
      for (const name of order) {
        const r = await measure(name.startsWith("velmora") ? "host" : "chromium", starters[name], before);
        r.after = previous;
        previous = name;
        if (round >= 1) results[name].push(r);
        console.log(`${round < 1 ? "warm-up" : `round ${round}`} ${name.padEnd(15)} navigation ${fmt(r.navigationMs)}  ` +
          `loaded ${fmt(r.loadedMs)}  form drawn ${fmt(r.drawnMs)}  capture ${fmt(r.capturedMs)} ms   ` +
          `alone ${r.ownMiB.toFixed(1).padStart(6)} MiB  PSS ${r.pssMiB.toFixed(1).padStart(6)} MiB  USS ${r.ussMiB.toFixed(1).padStart(6)} MiB ` +
          `(${r.processes} processes, helpers: ${r.helpers.join(" ") || "none"})`);
        // Each start's own points, so a slow round shows which phase grew.
        const points = Object.entries(r.hostMs).sort((a, b) => a[1] - b[1]).map(([k, ms]) => `${k} ${ms.toFixed(0)}`);
        points.push(`form ${fmt(r.formMs).trim()}`, `frame ${fmt(r.frameMs).trim()}`,
          `its CPU ${r.startCpuMs} ms`, `machine busy ${r.machineBusy.toFixed(1)} cores, stolen ${r.machineStolen.toFixed(1)}`,
          `stopped in ${r.stopMs} ms (still running when it exited: ${r.lingering.join(" ") || "none"})`);
        console.log(`        points: ${points.join(" | ")}`);
      }
    }
    for (const name of names.filter((n) => n.startsWith("velmora"))) {
      const r = await accessible(starters[name], before);
      console.log(`accessibility ${name}: ${r.ok ? "met" : "MISSED"} (${r.said})`);
    }
  } finally {
    await page.close();
  }
  const pick = (name, key) => median(results[name].map((r) => r[key]));
  const peer = "chromium --app";
  const line = (label, key, target, unit = "ms") => {
    const digits = unit === "ms" ? 0 : 1;
    const figures = names.map((n) => `${n} ${pick(n, key).toFixed(digits)} ${unit}`).join(", ");
    const verdicts = names.filter((n) => n !== peer && results[peer]?.length).map((n) => {
      const ratio = pick(n, key) / pick(peer, key);
      const verdict = target === undefined || !Number.isFinite(ratio) ? "" : ratio <= target ? ` met (<= ${target})` : ` MISSED (<= ${target})`;
      return `${n} ratio ${ratio.toFixed(2)}${verdict}`;
    });
    console.log(`median ${label}: ${figures}${verdicts.length ? "; " + verdicts.join("; ") : ""}`);
  };
  console.log("");
  line("start to navigation", "navigationMs");
  line("start to DOMContentLoaded", "loadedMs");
  line("sign-in form drawn (paint observer)", "drawnMs", 1.0);
  line("sign-in form drawn (screen capture)", "capturedMs", 1.0);
  // The mark is on the figure that other programs on the machine cannot move; PSS beside it.
  line(`memory after ${IDLE_SECONDS} s, helpers included, each page once`, "ownMiB", 0.6, "MiB");
  line(`PSS after ${IDLE_SECONDS} s, helpers included`, "pssMiB", undefined, "MiB");
  line(`USS after ${IDLE_SECONDS} s, helpers included`, "ussMiB", undefined, "MiB");
  // The order of the starts: whether one start meets something the one before it left.
  for (const name of names) {
    const after = [...new Set(results[name].map((r) => r.after))].map((prev) => {
      const rs = results[name].filter((r) => r.after === prev);
      return `after ${prev} ${median(rs.map((r) => r.drawnMs)).toFixed(0)} ms (${rs.length})`;
    });
    console.log(`median form drawn by the start before, ${name}: ${after.join(", ")}`);
  }
  // Where a host's start went: its own points, then the page's, as medians from the start.
  const PHASES = [["main", "main (libraries loaded)"], ["prepared", "session bus"], ["display", "display open"],
    ["context", "web context"], ["view", "web view"], ["requested", "load requested"], ["loading", "page loading"],
    ["window", "window shown"], ["first request", "first request"]];
  // The page's part: the form in the document, the animation frame that draws it, drawn.
  for (const name of names) {
    const parts = PHASES.map(([key, label]) => [label, median(results[name].map((r) => r.hostMs?.[key]))])
      .filter(([, ms]) => Number.isFinite(ms));
    parts.push(["navigation", pick(name, "navigationMs")], ["DOMContentLoaded", pick(name, "loadedMs")],
      ["form in document", pick(name, "formMs")], ["frame", pick(name, "frameMs")], ["form drawn", pick(name, "drawnMs")]);
    console.log(`phases ${name} (median ms from start): ${parts.map(([l, ms]) => `${l} ${ms.toFixed(0)}`).join(" | ")}`);
  }
  console.log(`load average ${load()}`);
}

main().catch((e) => {
  console.error(`host-start: ${e.message}`);
  process.exit(1);
});
