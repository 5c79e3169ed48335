#!/usr/bin/env node
/**
 * Streams a 50 KB Markdown answer from a loopback server into the real chat screen at 100 and
 * 1,000 pieces per second and prints, for the screen as shipped ("coalesced") and for a naive
 * variant that re-renders the whole answer on every piece: renders per second, main-thread time
 * per frame, the longest frame, and render cost per piece against answer length.
 *
 *   node bench/stream-render/run.mjs
 */
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { chromium } from "playwright-core";
import { buildAnswer, pieces } from "./answer.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const PIECES = 1000;
const RATES = [100, 1000];
const VARIANTS = ["coalesced", "naive"];
const BUCKETS = 5;

const answer = buildAnswer(50_000);
const parts = pieces(answer, PIECES);

const outDir = mkdtempSync(join(tmpdir(), "velmora-stream-render-"));
await build({
  configFile: false,
  root: join(here, "page"),
  base: "/",
  logLevel: "warn",
  plugins: [react(), tailwindcss()],
  // The profiling build of React keeps <Profiler> timings in an optimised bundle.
  resolve: { alias: { "react-dom/client": "react-dom/profiling" } },
  build: { outDir, emptyOutDir: true },
});

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
const server = createServer((req, res) => {
  const url = new URL(req.url, "http://127.0.0.1");
  if (url.pathname === "/api/ai/chat") {
    req.resume();
    const rate = Number(url.searchParams.get("rate")) || 100;
    res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-store" });
    const started = performance.now();
    let sent = 0;
    const timer = setInterval(() => {
      const due = Math.min(parts.length, Math.floor(((performance.now() - started) / 1000) * rate) + 1);
      let chunk = "";
      for (; sent < due; sent++) chunk += `data: ${JSON.stringify({ type: "delta", content: parts[sent] })}\n\n`;
      if (chunk) res.write(chunk);
      if (sent >= parts.length) {
        clearInterval(timer);
        res.end(`data: ${JSON.stringify({ type: "complete", conversationId: "bench" })}\n\n`);
      }
    }, 2);
    res.on("close", () => clearInterval(timer));
    return;
  }
  const file = join(outDir, url.pathname === "/" ? "index.html" : url.pathname);
  if (!resolve(file).startsWith(outDir) || !existsSync(file)) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
  res.end(readFileSync(file));
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: ["--disable-gpu", "--no-first-run", "--disable-background-timer-throttling", "--disable-renderer-backgrounding"],
});

async function runOnce(variant, rate) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on("pageerror", (e) => console.error(`page error: ${e.message}`));
  page.on("console", (m) => m.text().startsWith("bench:") && console.error(m.text()));
  await page.goto(`${origin}/`);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const metric = async () =>
    Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  await page.waitForFunction(() => typeof window.startBench === "function");
  const before = await metric();
  const result = await page.evaluate(([v, r]) => window.startBench(v, r), [variant, rate]);
  const after = await metric();
  await page.close();

  const seconds = (result.endedAt - result.startedAt) / 1000;
  const taskMs = (after.TaskDuration - before.TaskDuration) * 1000;
  const frames = result.frames.slice(1);
  const streaming = result.commits.filter((c) => c.pieces > 0);
  const buckets = Array.from({ length: BUCKETS }, () => ({ ms: 0, pieces: 0 }));
  for (const c of streaming) {
    const b = Math.min(BUCKETS - 1, Math.floor((c.length / answer.length) * BUCKETS));
    buckets[b].ms += c.duration;
    buckets[b].pieces += c.pieces;
  }
  return {
    variant,
    rate,
    pieces: result.pieces,
    seconds,
    rendersPerSecond: result.commits.length / seconds,
    commitsPerFrame: result.commits.length / Math.max(1, frames.length),
    mainThreadMsPerFrame: taskMs / Math.max(1, frames.length),
    mainThreadMs: taskMs,
    longestFrameMs: Math.max(0, ...frames),
    costPerPiece: buckets.map((b) => (b.pieces ? b.ms / b.pieces : 0)),
  };
}

const f = (n, d = 2) => n.toFixed(d);
const rows = [];
try {
  for (const rate of RATES) for (const variant of VARIANTS) rows.push(await runOnce(variant, rate));
} finally {
  await browser.close();
  server.close();
  rmSync(outDir, { recursive: true, force: true });
}

console.log(`stream-render: ${answer.length} bytes of Markdown in ${parts.length} pieces, Chromium ${browser.version()}`);
console.log("");
console.log("variant    rate/s  pieces  time s  renders/s  renders/frame  main ms/frame  main ms total  longest frame ms");
for (const r of rows) {
  console.log(
    `${r.variant.padEnd(10)} ${String(r.rate).padStart(6)}  ${String(r.pieces).padStart(6)}  ${f(r.seconds).padStart(6)}  ${f(r.rendersPerSecond, 1).padStart(9)}  ${f(r.commitsPerFrame).padStart(13)}  ${f(r.mainThreadMsPerFrame).padStart(13)}  ${f(r.mainThreadMs, 0).padStart(13)}  ${f(r.longestFrameMs, 1).padStart(16)}`,
  );
}
console.log("");
console.log(`render cost per piece (ms) by answer length, in fifths of ${answer.length} bytes`);
console.log("variant    rate/s  " + Array.from({ length: BUCKETS }, (_, i) => `${(i + 1) * 20}%`.padStart(8)).join(""));
for (const r of rows) {
  console.log(`${r.variant.padEnd(10)} ${String(r.rate).padStart(6)}  ${r.costPerPiece.map((c) => f(c, 3).padStart(8)).join("")}`);
}
for (const rate of RATES) {
  const c = rows.find((r) => r.variant === "coalesced" && r.rate === rate);
  const n = rows.find((r) => r.variant === "naive" && r.rate === rate);
  console.log(`\nat ${rate}/s the naive variant spends ${f(n.mainThreadMs / c.mainThreadMs, 1)}× the main-thread time of the coalesced screen`);
}
