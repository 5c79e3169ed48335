#!/usr/bin/env node
// Connection load against the backend and, in the same run, against a peer: a minimal node:http
// (or node:https) server answering the same small JSON, the event-loop baseline on this machine.
//
//   node bench/backend/connections.mjs URL [--cert FILE --key FILE] [--duration SECONDS]
//
// URL is the backend's GET /v1/health. Three measurements for each server:
//   - 256 and 1,000 keep-alive connections, each sending its next request when the last
//     answer arrives: requests/s, p99, and the connections that never got an answer (wrk does
//     not report those; here a connection still waiting 5 s after the run counts as one);
//   - a normal GET on a fresh connection, 200 times, while 500 slow clients are connected
//     (a third trickle their headers, a third stall their body, a third send nothing).
import net from "node:net";
import tls from "node:tls";
import http from "node:http";
import https from "node:https";
import { readFileSync } from "node:fs";
import { performance } from "node:perf_hooks";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const target = new URL(args[0]);
const seconds = Number(option("--duration", "10"));
const cert = option("--cert"), key = option("--key");
const secure = target.protocol === "https:";

function open(url) {
  const port = Number(url.port), host = url.hostname;
  const socket = secure ? tls.connect({ host, port, rejectUnauthorized: false }) : net.connect(port, host);
  socket.setNoDelay(true);
  socket.on("error", () => {});
  return socket;
}

const ready = (socket) => (secure ? "secureConnect" : "connect");

/** Feeds received bytes; calls done() once per complete answer (Content-Length framed). */
function answers(done) {
  let buffer = "";
  return (chunk) => {
    buffer += chunk.toString("latin1");
    for (;;) {
      const end = buffer.indexOf("\r\n\r\n");
      if (end < 0) return;
      const m = /content-length:\s*(\d+)/i.exec(buffer.slice(0, end));
      const total = end + 4 + (m ? Number(m[1]) : 0);
      if (buffer.length < total) return;
      buffer = buffer.slice(total);
      done();
    }
  };
}

const request = (url) => `GET ${url.pathname}${url.search} HTTP/1.1\r\nHost: ${url.host}\r\n\r\n`;

function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = Float64Array.from(values).sort();
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function keepAlive(url, connections) {
  const latencies = [];
  let unanswered = 0;
  const stopAt = performance.now() + seconds * 1000;
  const started = performance.now();
  await Promise.all(
    Array.from({ length: connections }, () => new Promise((resolve) => {
      const socket = open(url);
      let sentAt = 0, got = 0;
      const send = () => { sentAt = performance.now(); socket.write(request(url)); };
      const giveUp = setTimeout(() => socket.destroy(), seconds * 1000 + 5000);
      socket.on(ready(socket), send);
      socket.on("data", answers(() => {
        latencies.push(performance.now() - sentAt);
        got++;
        if (performance.now() < stopAt) send();
        else socket.end();
      }));
      socket.on("close", () => {
        clearTimeout(giveUp);
        if (got === 0) unanswered++;
        resolve();
      });
    })),
  );
  const elapsed = (performance.now() - started) / 1000;
  return { rps: latencies.length / elapsed, p99: percentile(latencies, 99), unanswered };
}

async function withSlowClients(url, slow, samples) {
  const held = [];
  for (let i = 0; i < slow; i++) {
    const kind = i % 3;
    // The last third open a bare TCP connection and send nothing: over TLS, a stalled handshake.
    const socket = kind === 2 ? net.connect(Number(url.port), url.hostname) : open(url);
    socket.on("error", () => {});
    held.push(socket);
    socket.on(kind === 2 ? "connect" : ready(socket), () => {
      if (kind === 0) {
        socket.write(`GET ${url.pathname} HTTP/1.1\r\nHost: ${url.host}\r\nX-Slow: `);
        const trickle = setInterval(() => socket.write("a"), 1000);
        socket.on("close", () => clearInterval(trickle));
      } else if (kind === 1) {
        socket.write(`POST /api/settings HTTP/1.1\r\nHost: ${url.host}\r\nContent-Length: 100\r\n\r\n{`);
      }
    });
  }
  await new Promise((r) => setTimeout(r, 500));
  const latencies = [];
  let failed = 0;
  for (let i = 0; i < samples; i++) {
    const t0 = performance.now();
    const ok = await new Promise((resolve) => {
      const socket = open(url);
      const timer = setTimeout(() => { socket.destroy(); resolve(false); }, 10_000);
      socket.on(ready(socket), () => socket.write(request(url)));
      socket.on("data", answers(() => { clearTimeout(timer); socket.destroy(); resolve(true); }));
      socket.on("close", () => { clearTimeout(timer); resolve(false); });
    });
    if (ok) latencies.push(performance.now() - t0);
    else failed++;
  }
  for (const s of held) s.destroy();
  return { p50: percentile(latencies, 50), p99: percentile(latencies, 99), max: Math.max(...latencies), failed };
}

function startPeer() {
  const body = JSON.stringify({ name: "http", status: "pass", ping: 0 });
  const handler = (req, res) => {
    res.writeHead(200, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) });
    res.end(body);
  };
  const server = secure ? https.createServer({ cert: readFileSync(cert), key: readFileSync(key) }, handler)
                        : http.createServer(handler);
  server.keepAliveTimeout = 30_000;
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function measure(url) {
  return {
    k256: await keepAlive(url, 256),
    k1000: await keepAlive(url, 1000),
    slow: await withSlowClients(url, 500, 200),
  };
}

const peer = await startPeer();
const peerUrl = new URL(`${target.protocol}//127.0.0.1:${peer.address().port}/v1/health`);
const ours = await measure(target);
const theirs = await measure(peerUrl);
peer.close();
peer.closeAllConnections?.();

const ms = (v) => (Number.isFinite(v) ? `${v.toFixed(1)}ms` : "-");
const row = (name, a, b) => console.log(`${name.padEnd(44)} ${String(a).padStart(14)} ${String(b).padStart(14)}`);
console.log(`\nconnections over ${target.protocol.slice(0, -1)}, ${seconds}s per keep-alive run`);
row("", "velmora", "peer node:" + (secure ? "https" : "http"));
for (const [label, k] of [["256", "k256"], ["1000", "k1000"]]) {
  row(`${label} keep-alive: requests/s`, ours[k].rps.toFixed(0), theirs[k].rps.toFixed(0));
  row(`${label} keep-alive: p99`, ms(ours[k].p99), ms(theirs[k].p99));
  row(`${label} keep-alive: connections without an answer`, ours[k].unanswered, theirs[k].unanswered);
}
row("normal GET beside 500 slow clients: p50", ms(ours.slow.p50), ms(theirs.slow.p50));
row("normal GET beside 500 slow clients: p99", ms(ours.slow.p99), ms(theirs.slow.p99));
row("normal GET beside 500 slow clients: max", ms(ours.slow.max), ms(theirs.slow.max));
row("normal GET beside 500 slow clients: no answer", ours.slow.failed, theirs.slow.failed);

const verdict = (ok, text) => console.log(`${ok ? "met   " : "MISSED"}  ${text}`);
verdict(ours.k256.p99 <= 50 && ours.k256.unanswered === 0, `p99 <= 50ms and every connection answered at 256 keep-alive (${ms(ours.k256.p99)}, ${ours.k256.unanswered} without)`);
verdict(ours.k1000.unanswered === 0, `all 1,000 keep-alive connections answered (${ours.k1000.unanswered} without)`);
verdict(ours.slow.failed === 0 && ours.slow.p99 <= 100, `a normal GET within 100ms beside 500 slow clients (p99 ${ms(ours.slow.p99)}, max ${ms(ours.slow.max)})`);
