#!/usr/bin/env node
// Forwarding benchmark: the web view's own fetch against the host's HTTP forwarding, in the
// real window, against one HTTPS server on loopback. Prints time to first byte, throughput of
// a 20 MB body and per-event latency of a 1,000-event server-sent stream.
//
//   xvfb-run -a -s "-screen 0 1400x1000x24" node bench/forwarding/run.mjs
//
// Uses the build named by VELMORA_BUILD_DIR (default build/) and the deployment settings of
// VELMORA_DEPLOYMENT (default config/deployment.json): the server listens on that deployment's
// port, which the host's allow-list admits. Not part of `make test`.

import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, mkdirSync, rmSync, existsSync } from "node:fs";
import { createServer } from "node:https";
import net from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { performance } from "node:perf_hooks";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const buildDir = resolve(process.env.VELMORA_BUILD_DIR ?? join(root, "build"));
const distDir = resolve(process.env.VELMORA_DIST_DIR ?? join(root, "dist"));
const deployment = JSON.parse(readFileSync(resolve(process.env.VELMORA_DEPLOYMENT ?? join(root, "config/deployment.json")), "utf8"));
const port = Number(deployment.apiHost.split(":")[1] ?? 443);
const hostBin = join(buildDir, "bin/velmora-agent");

const TTFB_RUNS = Number(process.env.BENCH_TTFB_RUNS ?? 200);
const BIG_BYTES = 20 * 1024 * 1024;
const BIG_RUNS = Number(process.env.BENCH_BIG_RUNS ?? 3);
const SSE_EVENTS = 1000;

if (!existsSync(hostBin)) {
  console.error(`bench: ${hostBin} is not built`);
  process.exit(1);
}

// ---------------------------------------------------------------- the server
const work = mkdtempSync(join(tmpdir(), "velmora-bench-"));
const backendDir = join(work, "backend");
mkdirSync(backendDir);
execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
  "-keyout", join(backendDir, "server.key"), "-out", join(backendDir, "server.crt"), "-days", "1",
  "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"], { stdio: "ignore" });

const big = Buffer.alloc(BIG_BYTES);
for (let i = 0; i < BIG_BYTES; i++) big[i] = 97 + (i % 26);
const now = () => performance.timeOrigin + performance.now();

const server = createServer(
  { key: readFileSync(join(backendDir, "server.key")), cert: readFileSync(join(backendDir, "server.crt")) },
  (req, res) => {
    const cors = { "Access-Control-Allow-Origin": "*", "Cache-Control": "no-store" };
    if (req.url.startsWith("/ttfb")) {
      res.writeHead(200, { ...cors, "Content-Type": "text/plain" }).end("ok");
    } else if (req.url.startsWith("/big")) {
      res.writeHead(200, { ...cors, "Content-Type": "application/octet-stream", "Content-Length": BIG_BYTES }).end(big);
    } else if (req.url.startsWith("/sse")) {
      res.writeHead(200, { ...cors, "Content-Type": "text/event-stream" });
      res.socket.setNoDelay(true);
      let sent = 0;
      const tick = () => {
        // A few events per millisecond, each stamped with its send time.
        for (let k = 0; k < 2 && sent < SSE_EVENTS; k++, sent++) res.write(`event: text\ndata: ${now()}\n\n`);
        if (sent < SSE_EVENTS) setTimeout(tick, 1);
        else res.end();
      };
      tick();
    } else {
      res.writeHead(404, cors).end();
    }
  },
);
server.on("connection", (s) => s.setNoDelay(true));
await new Promise((r) => server.listen(port, "127.0.0.1", r));

// ---------------------------------------------------------------- the window, over WebDriver
function freePort() {
  return new Promise((r) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => {
      const p = s.address().port;
      s.close(() => r(p));
    });
  });
}
const driverPort = await freePort();
const env = {
  ...process.env,
  VELMORA_BACKEND_DATA: backendDir,
  XDG_DATA_HOME: join(work, "data"),
  XDG_CONFIG_HOME: join(work, "config"),
  XDG_STATE_HOME: join(work, "state"),
  XDG_CACHE_HOME: join(work, "cache"),
};
const driver = spawn("WebKitWebDriver", [`--port=${driverPort}`], { env, stdio: "ignore" });
const wd = async (method, path, body) => {
  const res = await fetch(`http://127.0.0.1:${driverPort}${path}`, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body ? JSON.stringify(body) : undefined,
  });
  const json = await res.json();
  if (json.value?.error) throw new Error(`${json.value.error}: ${json.value.message}`);
  return json.value;
};
let session;
async function cleanup() {
  try {
    if (session) await wd("DELETE", `/session/${session}`);
  } catch {
    /* the window is gone already */
  }
  driver.kill();
  server.close();
  rmSync(work, { recursive: true, force: true });
}

try {
  for (let i = 0; ; i++) {
    try {
      await wd("GET", "/status");
      break;
    } catch {
      if (i > 100) throw new Error("WebKitWebDriver did not start");
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  const created = await wd("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: hostBin, args: ["--automation"] } } },
  });
  session = created.sessionId;
  await wd("POST", `/session/${session}/timeouts`, { script: 600_000 });

  const chunk = readdirSync(join(distDir, "assets")).find(
    (name) => name.endsWith(".js") && readFileSync(join(distDir, "assets", name), "utf8").includes("http.send"),
  );
  if (!chunk) throw new Error("the forwarding client is not in the interface build");

  const results = await wd("POST", `/session/${session}/execute/async`, {
    script: `
      const [chunk, base, ttfbRuns, bigRuns, events] = arguments;
      const done = arguments[arguments.length - 1];
      (async () => {
        const host = await import(chunk);
        const clients = { webview: (u) => fetch(u, { cache: "no-store" }), forwarded: (u) => host.fetch(u) };
        const out = {};
        const wall = () => performance.timeOrigin + performance.now();
        for (const name of Object.keys(clients)) out[name] = { ttfb: [], mbps: [], sse: [] };
        // Warm up both paths (connections, TLS sessions, code).
        for (const f of Object.values(clients)) for (let i = 0; i < 10; i++) await (await f(base + "/ttfb")).text();
        for (let i = 0; i < ttfbRuns; i++) {
          for (const [name, f] of Object.entries(clients)) {
            const t0 = performance.now();
            const reader = (await f(base + "/ttfb?" + i)).body.getReader();
            await reader.read();
            out[name].ttfb.push(performance.now() - t0);
            while (!(await reader.read()).done) {}
          }
        }
        for (let i = 0; i < bigRuns; i++) {
          for (const [name, f] of Object.entries(clients)) {
            const t0 = performance.now();
            const reader = (await f(base + "/big?" + i)).body.getReader();
            let bytes = 0;
            for (;;) { const r = await reader.read(); if (r.done) break; bytes += r.value.length; }
            out[name].mbps.push(bytes / 1048576 / ((performance.now() - t0) / 1000));
          }
        }
        for (const [name, f] of Object.entries(clients)) {
          const reader = (await f(base + "/sse")).body.getReader();
          const decoder = new TextDecoder();
          let buffer = "";
          for (;;) {
            const r = await reader.read();
            if (r.done) break;
            const at = wall();
            buffer += decoder.decode(r.value, { stream: true });
            let cut;
            while ((cut = buffer.indexOf("\\n\\n")) >= 0) {
              const block = buffer.slice(0, cut);
              buffer = buffer.slice(cut + 2);
              const data = block.split("\\n").find((l) => l.startsWith("data: "));
              if (data) out[name].sse.push(at - Number(data.slice(6)));
            }
          }
        }
        return out;
      })().then(done, (e) => done({ error: String(e && e.stack || e) }));
    `,
    args: [`/assets/${chunk}`, `https://localhost:${port}`, TTFB_RUNS, BIG_RUNS, SSE_EVENTS],
  });
  if (results.error) throw new Error(results.error);

  const pct = (xs, p) => {
    const s = [...xs].sort((a, b) => a - b);
    return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
  };
  const med = (xs) => pct(xs, 50);
  const f = (x) => x.toFixed(2).padStart(9);
  const w = results.webview;
  const h = results.forwarded;
  console.log(`forwarding benchmark, https://localhost:${port}, ${TTFB_RUNS} small requests, ${BIG_RUNS} x 20 MB, ${SSE_EVENTS} events`);
  console.log("                          web view  forwarded");
  console.log(`TTFB median (ms)        ${f(med(w.ttfb))}  ${f(med(h.ttfb))}`);
  console.log(`TTFB p99 (ms)           ${f(pct(w.ttfb, 99))}  ${f(pct(h.ttfb, 99))}`);
  console.log(`20 MB throughput (MB/s) ${f(med(w.mbps))}  ${f(med(h.mbps))}`);
  console.log(`SSE event median (ms)   ${f(med(w.sse))}  ${f(med(h.sse))}   (${w.sse.length} / ${h.sse.length} events)`);
  console.log(`SSE event p99 (ms)      ${f(pct(w.sse, 99))}  ${f(pct(h.sse, 99))}`);
  const ratio = med(h.mbps) / med(w.mbps);
  const added = med(h.ttfb) - med(w.ttfb);
  console.log(`throughput ratio ${ratio.toFixed(2)} (target >= 0.5): ${ratio >= 0.5 ? "met" : "NOT met"}`);
  console.log(`added TTFB median ${added.toFixed(2)} ms (target <= 5 ms): ${added <= 5 ? "met" : "NOT met"}`);
} finally {
  await cleanup();
}
