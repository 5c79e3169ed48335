import { expect, test } from "@playwright/test";
import { createServer, type Server } from "node:http";
import { readFileSync, existsSync } from "node:fs";
import { extname, join, normalize } from "node:path";
import { DIST_DIR, portInUse } from "../helpers/backend";
import { launchHost } from "../helpers/desktop";

/*
 * --dev: the window loads the development server at http://localhost:5173/ instead of the
 * embedded document. A stand-in server on that port serves the built interface.
 */
const DEV_PORT = 5173;
const TYPES: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

function serve(port: number): Promise<Server> {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    let file = normalize(join(DIST_DIR, path));
    if (!file.startsWith(DIST_DIR) || path === "/" || !existsSync(file)) file = join(DIST_DIR, "index.html");
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
  });
  return new Promise((done) => server.listen(port, "localhost", () => done(server)));
}

test("--dev loads the development server, whose pages may use the bridge; other localhost pages may not", async () => {
  test.skip(await portInUse(DEV_PORT), `port ${DEV_PORT} is taken by another program`);
  const dev = await serve(DEV_PORT);
  const other = await serve(0);
  const otherPort = (other.address() as { port: number }).port;
  const host = await launchHost({ args: ["--dev"] });
  try {
    await host.waitFor("return Boolean(window.__VELMORA_INTERNALS__)");
    expect((await host.url()).startsWith(`http://localhost:${DEV_PORT}/`)).toBe(true);
    expect(await host.invoke("app.name")).toEqual({ ok: true, value: "Velmora Agent" });

    await host.navigate(`http://localhost:${otherPort}/`);
    await host.waitFor("return document.readyState === 'complete'");
    const refused = await host.invoke("app.name");
    expect(refused.ok).toBe(false);
    expect(refused.ok ? "" : refused.error).toContain("origin");
  } finally {
    await host.quit();
    await new Promise((r) => dev.close(r));
    await new Promise((r) => other.close(r));
  }
});
