// Cold start to first paint and idle memory of velmora-agent against Chromium's app mode on
// the same interface build. Run through ./run (it provides a virtual display when needed).
//
// First paint: the page reports after its first animation frame following DOMContentLoaded
// (the host's bridge script sends app.first_paint and the host logs it; for Chromium an
// equivalent inline script posts to the page server). Memory: the summed proportional set
// size (PSS) of the started process and all its descendants after IDLE_SECONDS of idling.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, existsSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";

const ROOT = resolve(new URL("../..", import.meta.url).pathname);
const BUILD_DIR = resolve(process.env.VELMORA_BUILD_DIR ?? join(ROOT, "build"));
const DIST_DIR = resolve(process.env.VELMORA_DIST_DIR ?? join(ROOT, "dist"));
const HOST_BIN = join(BUILD_DIR, "bin/velmora-agent");
const CHROMIUM = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const IDLE_SECONDS = Number(process.env.IDLE_SECONDS ?? 10);
const START_TIMEOUT_MS = 30_000;
const SETTLE_MS = 2_000;

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png",
  ".ico": "image/x-icon", ".svg": "image/svg+xml", ".json": "application/json" };
const PAINT_SNIPPET = `<script>document.addEventListener("DOMContentLoaded",()=>requestAnimationFrame(()=>fetch("/__painted",{method:"POST"})));</script>`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

/** Serves dist/ like the host does (unknown paths get index.html), with the paint report added. */
function pageServer() {
  let onPaint = () => {};
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    if (path === "/__painted") {
      onPaint();
      res.writeHead(204).end();
      return;
    }
    let file = normalize(join(DIST_DIR, path));
    if (!file.startsWith(DIST_DIR) || !existsSync(file) || path === "/") file = join(DIST_DIR, "index.html");
    let body = readFileSync(file);
    if (file.endsWith("index.html")) body = Buffer.from(body.toString("utf8").replace("<head>", `<head>${PAINT_SNIPPET}`));
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
  });
  return new Promise((done) =>
    server.listen(0, "127.0.0.1", () =>
      done({
        url: `http://127.0.0.1:${server.address().port}/`,
        expectPaint: () => new Promise((r) => (onPaint = () => r(performance.now()))),
        close: () => new Promise((r) => server.close(r)),
      }),
    ),
  );
}

function descendants(root) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      /* gone */
    }
  }
  const out = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    out.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return out;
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
  return { pss, uss };
}

async function stop(child) {
  const exited =
    child.exitCode !== null || child.signalCode !== null ? Promise.resolve() : new Promise((r) => child.once("exit", r));
  try {
    process.kill(-child.pid, "SIGTERM");
  } catch {
    /* already gone */
  }
  const timer = setTimeout(() => {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      /* gone */
    }
  }, 5_000);
  await exited;
  clearTimeout(timer);
}

async function measure(name, start) {
  const home = mkdtempSync(join(tmpdir(), `velmora-bench-${name}-`));
  const t0 = performance.now();
  const { child, painted } = start(home);
  const timeout = sleep(START_TIMEOUT_MS).then(() => {
    throw new Error(`${name}: no first paint within ${START_TIMEOUT_MS} ms`);
  });
  try {
    const t1 = await Promise.race([painted, timeout]);
    await sleep(IDLE_SECONDS * 1000);
    const pids = descendants(child.pid);
    const memory = memoryKiB(pids);
    return { startMs: t1 - t0, pssMiB: memory.pss / 1024, ussMiB: memory.uss / 1024, processes: pids.length };
  } finally {
    await stop(child);
    rmSync(home, { recursive: true, force: true });
    await sleep(SETTLE_MS);  // let the helpers of the one just ended go before the next starts
  }
}

function startHost(home) {
  // The window alone: no local backend started beside it (a program that does not exist).
  const env = { ...process.env, XDG_DATA_HOME: join(home, "data"), XDG_STATE_HOME: join(home, "state"),
    XDG_CACHE_HOME: join(home, "cache"), VELMORA_BACKEND_BIN: "/nonexistent/velmora-backend" };
  const child = spawn(HOST_BIN, [], { env, detached: true, stdio: ["ignore", "pipe", "ignore"] });
  const painted = new Promise((resolvePaint, fail) => {
    let seen = "";
    child.stdout.on("data", (b) => {
      seen += String(b);
      if (seen.includes("first paint")) resolvePaint(performance.now());
    });
    child.once("exit", (code) => fail(new Error(`velmora-agent exited (${code}) before its first paint`)));
  });
  return { child, painted };
}

function startChromium(page) {
  return (home) => {
    const painted = page.expectPaint();
    const child = spawn(CHROMIUM, [`--app=${page.url}`, `--user-data-dir=${join(home, "profile")}`, "--no-first-run",
      "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--password-store=basic", "--window-size=1100,800",
      // Chromium refuses to start as root with its sandbox on.
      ...(process.getuid?.() === 0 ? ["--no-sandbox"] : [])],
    { detached: true, stdio: "ignore" });
    return { child, painted };
  };
}

async function main() {
  for (const [what, path] of [["velmora-agent", HOST_BIN], ["chromium", CHROMIUM], ["dist", join(DIST_DIR, "index.html")]]) {
    if (!existsSync(path)) throw new Error(`${what} not found at ${path}`);
  }
  const page = await pageServer();
  const results = { "velmora-agent": [], "chromium --app": [] };
  console.log(`host-start: ${ROUNDS} rounds, ${IDLE_SECONDS} s idle, dist ${DIST_DIR}`);
  try {
    for (let round = 1; round <= ROUNDS; round++) {
      // Alternate which one goes first, so neither always meets a warmer cache.
      const order = round % 2 ? ["velmora-agent", "chromium --app"] : ["chromium --app", "velmora-agent"];
      for (const name of order) {
        const r = await measure(name === "velmora-agent" ? "host" : "chromium",
          name === "velmora-agent" ? startHost : startChromium(page));
        results[name].push(r);
        console.log(`round ${round} ${name.padEnd(15)} first paint ${r.startMs.toFixed(0).padStart(5)} ms   ` +
          `PSS ${r.pssMiB.toFixed(1).padStart(6)} MiB  USS ${r.ussMiB.toFixed(1).padStart(6)} MiB (${r.processes} processes)`);
      }
    }
  } finally {
    await page.close();
  }
  const summary = Object.fromEntries(Object.entries(results).map(([k, rs]) =>
    [k, { startMs: median(rs.map((r) => r.startMs)), pssMiB: median(rs.map((r) => r.pssMiB)),
      ussMiB: median(rs.map((r) => r.ussMiB)) }]));
  const host = summary["velmora-agent"];
  const chrome = summary["chromium --app"];
  console.log("");
  console.log(`median first paint: velmora-agent ${host.startMs.toFixed(0)} ms, chromium --app ${chrome.startMs.toFixed(0)} ms, ` +
    `ratio ${(host.startMs / chrome.startMs).toFixed(2)} (target <= 1.0)`);
  console.log(`median PSS after ${IDLE_SECONDS} s: velmora-agent ${host.pssMiB.toFixed(1)} MiB, chromium --app ${chrome.pssMiB.toFixed(1)} MiB, ` +
    `ratio ${(host.pssMiB / chrome.pssMiB).toFixed(2)} (target <= 0.6)`);
  console.log(`median USS after ${IDLE_SECONDS} s: velmora-agent ${host.ussMiB.toFixed(1)} MiB, chromium --app ${chrome.ussMiB.toFixed(1)} MiB, ` +
    `ratio ${(host.ussMiB / chrome.ussMiB).toFixed(2)}`);
}

main().catch((e) => {
  console.error(`host-start: ${e.message}`);
  process.exit(1);
});
