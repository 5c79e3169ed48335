import { spawn, execFileSync, type ChildProcess } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import net from "node:net";

export const REPO_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

/**
 * What the tests run: the build directory (build/ by default), the interface build (dist/) and
 * the deployment settings both were built with. Each can be pointed elsewhere, so that several
 * builds with different ports can be tested side by side.
 */
export const BUILD_DIR = resolve(process.env.VELMORA_BUILD_DIR ?? join(REPO_ROOT, "build"));
export const DIST_DIR = resolve(process.env.VELMORA_DIST_DIR ?? join(REPO_ROOT, "dist"));
export const DEPLOYMENT_FILE = resolve(process.env.VELMORA_DEPLOYMENT ?? join(REPO_ROOT, "config/deployment.json"));
export const BACKEND_BIN = join(BUILD_DIR, "bin/velmora-backend");
export const HOST_BIN = join(BUILD_DIR, "bin/velmora-agent");

export const deployment = JSON.parse(readFileSync(DEPLOYMENT_FILE, "utf8")) as {
  apiHost: string;
  baasHost: string;
  portalHost: string;
  projectId: string;
  databaseId: string;
  verificationSiteKey: string;
  shellMarker: string;
  botName: string;
  appIdentifier: string;
  localBackend: boolean;
};

/** The port the interface and host were built to talk to (the local backend's). */
export const DEPLOYMENT_PORT = Number(deployment.apiHost.split(":")[1] ?? 443);

export interface RunningBackend {
  port: number;
  dataDir: string;
  origin: string;
  stop(): Promise<void>;
}

function waitForPort(port: number, timeoutMs: number): Promise<void> {
  const started = Date.now();
  return new Promise((done, fail) => {
    const attempt = () => {
      const socket = net.connect(port, "127.0.0.1");
      socket.once("connect", () => {
        socket.destroy();
        done();
      });
      socket.once("error", () => {
        socket.destroy();
        if (Date.now() - started > timeoutMs) fail(new Error(`backend did not listen on ${port}`));
        else setTimeout(attempt, 50);
      });
    };
    attempt();
  });
}

export function portInUse(port: number): Promise<boolean> {
  return new Promise((done) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      done(true);
    });
    socket.once("error", () => done(false));
  });
}

/** Starts velmora-backend on a fresh data directory. */
export async function startBackend(options: {
  port: number;
  http?: boolean;
  dataDir?: string;
  /** Extra origins the backend answers with CORS (the page server of browser mode). */
  allowOrigins?: string[];
}): Promise<RunningBackend> {
  const dataDir = options.dataDir ?? mkdtempSync(join(tmpdir(), "velmora-e2e-"));
  const args = ["--data", dataDir, "--port", String(options.port)];
  if (options.http) args.push("--http");
  for (const origin of options.allowOrigins ?? []) args.push("--allow-origin", origin);
  const child: ChildProcess = spawn(BACKEND_BIN, args, { stdio: ["ignore", "pipe", "pipe"] });
  const lines: string[] = [];
  child.stdout?.on("data", (b) => lines.push(String(b)));
  child.stderr?.on("data", (b) => lines.push(String(b)));
  const exited = new Promise<void>((r) => child.once("exit", () => r()));
  try {
    await waitForPort(options.port, 10_000);
  } catch (e) {
    child.kill("SIGKILL");
    throw new Error(`${(e as Error).message}\n${lines.join("")}`);
  }
  return {
    port: options.port,
    dataDir,
    origin: `${options.http ? "http" : "https"}://localhost:${options.port}`,
    async stop() {
      child.kill("SIGTERM");
      await exited;
    },
  };
}

/** Runs `velmora-backend admin --data DIR ...` against the suite's backend and returns its output. */
export function admin(...args: string[]): string {
  const { dataDir } = suiteBackend();
  return execFileSync(BACKEND_BIN, ["admin", "--data", dataDir, ...args], { encoding: "utf8" });
}

/** The suite's backend, started by global-setup on the deployment's port. */
export function suiteBackend(): { origin: string; dataDir: string } {
  const dataDir = process.env.VELMORA_E2E_BACKEND_DATA;
  if (!dataDir) throw new Error("the end-to-end backend is not running");
  return { origin: `https://localhost:${DEPLOYMENT_PORT}`, dataDir };
}

/** Where global-setup serves dist/ as an ordinary web page (browser mode). */
export function appUrl(): string {
  const url = process.env.VELMORA_E2E_APP_URL;
  if (!url) throw new Error("the end-to-end page server is not running");
  return url;
}
