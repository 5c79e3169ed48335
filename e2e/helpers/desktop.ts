/**
 * Drives the real desktop window: starts WebKitWebDriver on a free loopback port, which starts
 * the built host ($VELMORA_BUILD_DIR/bin/velmora-agent --automation), and speaks W3C WebDriver
 * to it over fetch. Desktop tests run under xvfb-run (scripts/test).
 *
 *   const host = await launchHost();                 // fresh XDG_DATA_HOME / XDG_STATE_HOME
 *   expect(await host.title()).toBe("Velmora Agent");
 *   await host.waitFor("return document.querySelector('#root').childElementCount > 0");
 *   const v = await host.executeAsync("const [op, done] = arguments; ...", ["app.name"]);
 *   await host.quit();                               // ends the host; keeps its data dirs
 *   const again = await launchHost({ dataHome: host.dataHome, stateHome: host.stateHome });
 *
 * Every host gets its own XDG data, state and cache directories unless the test passes some
 * (so a test can restart the host on the same storage), and VELMORA_BACKEND_DATA is the suite
 * backend's data directory (global-setup), so local builds trust that backend's certificate.
 *
 * Scripts run as WebDriver function bodies: use `return`, and `arguments` for the values
 * passed. In executeAsync the last argument is the callback to call with the result.
 * Failed commands throw WebDriverError with the driver's error code and message.
 */
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import net from "node:net";
import { HOST_BIN, deployment } from "./backend";

export const WEBDRIVER_BIN = process.env.VELMORA_WEBDRIVER ?? "/usr/bin/WebKitWebDriver";
const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverError extends Error {
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(`${code}: ${message}`);
  }
}

export interface LaunchOptions {
  /** XDG_DATA_HOME for the host (web view storage, stores). A fresh directory when absent. */
  dataHome?: string;
  /** XDG_STATE_HOME for the host (logs). A fresh directory when absent. */
  stateHome?: string;
  /** More arguments for velmora-agent, after --automation. */
  args?: string[];
  /** More environment for the host (wins over the defaults above). */
  env?: Record<string, string>;
  /** Another host binary (defaults to the build's). */
  binary?: string;
}

export interface HostSession {
  readonly dataHome: string;
  readonly stateHome: string;
  /** The host's log directory ($XDG_STATE_HOME/<appIdentifier>/logs). */
  readonly logDir: string;
  url(): Promise<string>;
  title(): Promise<string>;
  windowRect(): Promise<{ x: number; y: number; width: number; height: number }>;
  navigate(url: string): Promise<void>;
  execute<T = unknown>(script: string, args?: unknown[]): Promise<T>;
  executeAsync<T = unknown>(script: string, args?: unknown[]): Promise<T>;
  /** The element id of the first match; throws when there is none. */
  find(css: string): Promise<string>;
  click(css: string): Promise<void>;
  type(css: string, text: string): Promise<void>;
  /** Presses the keys together as the keyboard would (WebDriver key values, e.g. "\uE009" for Control), then lets go. */
  pressKeys(keys: string[]): Promise<void>;
  /** Writes a PNG of the window's page to `path`. */
  screenshot(path: string): Promise<void>;
  /** Polls a script (function body) until it returns a truthy value, and returns that value. */
  waitFor<T = unknown>(fnScript: string, timeoutMs?: number, args?: unknown[]): Promise<T>;
  /** Calls a bridge op from the page: resolves to {ok, value} or {ok: false, error}. */
  invoke(op: string, args?: unknown): Promise<{ ok: true; value: unknown } | { ok: false; error: string }>;
  /** What the driver and the host wrote to stdout/stderr so far. */
  output(): string;
  quit(): Promise<void>;
}

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = net.createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as net.AddressInfo;
      server.close(() => done(port));
    });
  });
}

async function waitForDriver(base: string, child: ChildProcess, timeoutMs: number): Promise<void> {
  const started = Date.now();
  for (;;) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const res = await fetch(`${base}/status`);
      if (res.ok) return;
    } catch {
      /* not listening yet */
    }
    if (Date.now() - started > timeoutMs) throw new Error("WebKitWebDriver did not start");
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function command<T>(base: string, method: string, path: string, body?: unknown): Promise<T> {
  const res = await fetch(`${base}${path}`, {
    method,
    headers: body === undefined ? undefined : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let parsed: { value?: unknown } = {};
  try {
    parsed = text ? JSON.parse(text) : {};
  } catch {
    throw new WebDriverError("invalid response", text.slice(0, 500));
  }
  const value = parsed.value as { error?: string; message?: string } | undefined;
  if (!res.ok) {
    throw new WebDriverError(value?.error ?? String(res.status), value?.message ?? text.slice(0, 500));
  }
  return parsed.value as T;
}

/** Starts the host under WebKitWebDriver and opens a session on its window. */
export async function launchHost(options: LaunchOptions = {}): Promise<HostSession> {
  const binary = options.binary ?? HOST_BIN;
  if (!existsSync(binary)) throw new Error(`${binary} is not built`);
  const dataHome = options.dataHome ?? mkdtempSync(join(tmpdir(), "velmora-host-data-"));
  const stateHome = options.stateHome ?? mkdtempSync(join(tmpdir(), "velmora-host-state-"));
  const cacheHome = join(dataHome, ".cache");
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;

  const env: Record<string, string> = {
    ...(process.env as Record<string, string>),
    XDG_DATA_HOME: dataHome,
    XDG_STATE_HOME: stateHome,
    XDG_CACHE_HOME: cacheHome,
  };
  if (process.env.VELMORA_E2E_BACKEND_DATA) env.VELMORA_BACKEND_DATA = process.env.VELMORA_E2E_BACKEND_DATA;
  Object.assign(env, options.env ?? {});

  const driver = spawn(WEBDRIVER_BIN, [`--port=${port}`, "--host=local"], {
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  const lines: string[] = [];
  driver.stdout?.on("data", (b) => lines.push(String(b)));
  driver.stderr?.on("data", (b) => lines.push(String(b)));
  const exited = new Promise<void>((r) => driver.once("exit", () => r()));

  let sessionId = "";
  try {
    await waitForDriver(base, driver, 10_000);
    const created = await command<{ sessionId: string }>(base, "POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary, args: ["--automation", ...(options.args ?? [])] },
        },
      },
    });
    sessionId = created.sessionId;
  } catch (e) {
    driver.kill("SIGKILL");
    await exited;
    throw new Error(`could not start the host: ${(e as Error).message}\n${lines.join("")}`);
  }

  const s = `/session/${sessionId}`;
  const run = <T>(method: string, path: string, body?: unknown) => command<T>(base, method, `${s}${path}`, body);
  const elementId = (found: Record<string, string>) => found[ELEMENT_KEY];

  const session: HostSession = {
    dataHome,
    stateHome,
    logDir: join(stateHome, deployment.appIdentifier, "logs"),
    url: () => run<string>("GET", "/url"),
    title: () => run<string>("GET", "/title"),
    windowRect: () => run("GET", "/window/rect"),
    navigate: async (url) => {
      await run("POST", "/url", { url });
    },
    execute: (script, args = []) => run("POST", "/execute/sync", { script, args }),
    executeAsync: (script, args = []) => run("POST", "/execute/async", { script, args }),
    find: async (css) => elementId(await run("POST", "/element", { using: "css selector", value: css })),
    click: async (css) => {
      const id = await session.find(css);
      await run("POST", `/element/${id}/click`, {});
    },
    type: async (css, text) => {
      const id = await session.find(css);
      await run("POST", `/element/${id}/value`, { text });
    },
    pressKeys: async (keys) => {
      const down = keys.map((value) => ({ type: "keyDown", value }));
      const up = [...keys].reverse().map((value) => ({ type: "keyUp", value }));
      await run("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }] });
      await run("DELETE", "/actions");
    },
    screenshot: async (path) => {
      const png = await run<string>("GET", "/screenshot");
      writeFileSync(path, Buffer.from(png, "base64"));
    },
    waitFor: async <T>(fnScript: string, timeoutMs = 10_000, args: unknown[] = []) => {
      const started = Date.now();
      let last: unknown;
      for (;;) {
        try {
          last = await session.execute(fnScript, args);
          if (last) return last as T;
        } catch (e) {
          last = e;
        }
        if (Date.now() - started > timeoutMs) {
          throw new Error(`waitFor timed out after ${timeoutMs} ms: ${fnScript} (last: ${String(last)})`);
        }
        await new Promise((r) => setTimeout(r, 100));
      }
    },
    invoke: (op, args) =>
      session.executeAsync(
        `const [op, args, done] = arguments;
         const bridge = window.__VELMORA_INTERNALS__;
         if (!bridge) { done({ ok: false, error: "no bridge in this page" }); return; }
         bridge.invoke(op, args).then(
           (value) => done({ ok: true, value: value === undefined ? null : value }),
           (error) => done({ ok: false, error: String(error && error.message ? error.message : error) }));`,
        [op, args === undefined ? {} : args],
      ),
    output: () => lines.join(""),
    quit: async () => {
      try {
        await command(base, "DELETE", s);
      } catch {
        /* the host may already be gone */
      }
      driver.kill("SIGTERM");
      const timer = setTimeout(() => driver.kill("SIGKILL"), 5_000);
      await exited;
      clearTimeout(timer);
    },
  };
  return session;
}
