#!/usr/bin/env node
// One keep-alive connection, Nagle left on as many clients leave it: POSTs whose head and body go
// out in one write, then in two. A server that delays its ACK of the head holds the body back for
// up to 40 ms each time.
//   node bench/backend/split-writes.mjs URL [--count 40]
import net from "node:net";
import tls from "node:tls";
import { availableParallelism, loadavg } from "node:os";

const [target, ...rest] = process.argv.slice(2);
const count = Number(rest[rest.indexOf("--count") + 1] || 40);
const url = new URL(target);
const TARGET_MS = 2;

function connect() {
  const options = { host: url.hostname, port: Number(url.port), rejectUnauthorized: false, noDelay: false };
  return new Promise((done, fail) => {
    const socket = url.protocol === "https:" ? tls.connect(options, () => done(socket)) : net.connect(options, () => done(socket));
    socket.once("error", fail);
  });
}

/** Sends one request and waits for its whole answer (by Content-Length). */
function roundTrip(socket, pieces) {
  return new Promise((done) => {
    let seen = Buffer.alloc(0);
    const onData = (chunk) => {
      seen = Buffer.concat([seen, chunk]);
      const end = seen.indexOf("\r\n\r\n");
      if (end < 0) return;
      const length = Number(/content-length:\s*(\d+)/i.exec(seen.subarray(0, end).toString())?.[1] ?? 0);
      if (seen.length >= end + 4 + length) {
        socket.off("data", onData);
        done();
      }
    };
    socket.on("data", onData);
    for (const piece of pieces) socket.write(piece);
  });
}

async function median(split) {
  const socket = await connect();
  const body = "{}";
  const head = `POST ${url.pathname} HTTP/1.1\r\nHost: ${url.host}\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\n\r\n`;
  const times = [];
  for (let i = 0; i < count; i += 1) {
    const started = performance.now();
    await roundTrip(socket, split ? [head, body] : [head + body]);
    times.push(performance.now() - started);
  }
  socket.destroy();
  times.sort((a, b) => a - b);
  return times[Math.floor(count / 2)];
}

const whole = await median(false);
const split = await median(true);
console.log(`POST, head and body in one write, ${count} in a row:  median ${whole.toFixed(2)} ms`);
console.log(`POST, head and body written apart, ${count} in a row: median ${split.toFixed(2)} ms  load ${loadavg()[0].toFixed(1)} on ${availableParallelism()} cores`);
console.log(`target: written apart <= ${TARGET_MS} ms: ${split <= TARGET_MS ? "met" : "missed"}`);
