import { expect, test } from "@playwright/test";
import { suiteBackend } from "../helpers/backend";
import { launchHost, type HostSession } from "../helpers/desktop";

/* The real window under Xvfb, driven through WebKitWebDriver. */

let host: HostSession;

test.beforeAll(async () => {
  host = await launchHost();
});

test.afterAll(async () => {
  await host?.quit();
});

test("opens the window main at 1100 x 800 titled Velmora Agent on the embedded document", async () => {
  await host.waitFor("return document.readyState === 'complete'");
  // The interface routes in the fragment (#/auth when signed out); the document stays the same.
  expect((await host.url()).split("#")[0]).toBe("velmora://localhost/index.html");
  expect(await host.title()).toBe("Velmora Agent");
  const rect = await host.windowRect();
  expect({ width: rect.width, height: rect.height }).toEqual({ width: 1100, height: 800 });
  // The interface mounted into #root and runs in a secure context.
  await host.waitFor("return document.getElementById('root').childElementCount > 0");
  expect(await host.execute("return [window.isSecureContext, typeof crypto.randomUUID]")).toEqual([true, "function"]);
});

test("answers a path that names no file with the document, and adds no content security policy", async () => {
  await host.navigate("velmora://localhost/feed");
  await host.waitFor("return document.readyState === 'complete'");
  expect(await host.title()).toBe("Velmora Agent");
  expect(await host.execute("return document.querySelectorAll('#root').length")).toBe(1);
  const fetched = await host.executeAsync<{ status: number; type: string; csp: string | null; body: string }>(
    `const done = arguments[0];
     fetch("/feed").then(async (r) => done({ status: r.status, type: r.headers.get("content-type"),
       csp: r.headers.get("content-security-policy"), body: await r.text() }), (e) => done({ status: -1, body: String(e) }));`,
  );
  expect(fetched.status).toBe(200);
  expect(fetched.type).toContain("text/html");
  expect(fetched.csp).toBeNull();
  expect(fetched.body).toContain('<div id="root"></div>');
  expect(await host.execute("return document.querySelectorAll('meta[http-equiv]').length")).toBe(0);
});

test("refuses an op outside the permission set and keeps serving the ones inside it", async () => {
  await host.navigate("velmora://localhost/index.html");
  await host.waitFor("return Boolean(window.__VELMORA_INTERNALS__)");
  const refused = await host.invoke("log.write", { level: "info", message: "from the page" });
  expect(refused.ok).toBe(false);
  expect(refused.ok ? "" : refused.error).toContain("not allowed");
  expect(await host.invoke("app.name")).toEqual({ ok: true, value: "Velmora Agent" });
  expect(await host.invoke("app.version")).toEqual({ ok: true, value: "0.1.0" });
  // Posting to the handler directly, without the bridge, is refused as well; the host lives on.
  const direct = await host.executeAsync<string>(
    `const done = arguments[0];
     window.webkit.messageHandlers.velmora.postMessage(JSON.stringify({ op: "app.name", args: {} }))
       .then((v) => done("answered " + v), (e) => done(String(e)));`,
  );
  expect(direct).toContain("did not come from the app's bridge");
  const malformed = await host.executeAsync<string>(
    `const done = arguments[0];
     window.webkit.messageHandlers.velmora.postMessage({ op: 42 }).then((v) => done("answered"), (e) => done(String(e)));`,
  );
  expect(malformed).toContain("malformed");
  expect(await host.invoke("app.name")).toEqual({ ok: true, value: "Velmora Agent" });
});

test("the web view reaches the local backend over https, trusting its certificate", async () => {
  const { origin } = suiteBackend();
  await host.navigate("velmora://localhost/index.html");
  await host.waitFor("return document.readyState === 'complete'");
  // no-cors: only whether the TLS connection was accepted matters here.
  const outcome = await host.executeAsync<string>(
    `const [url, done] = arguments;
     fetch(url, { mode: "no-cors" }).then((r) => done("reached " + r.type), (e) => done("failed " + e));`,
    [`${origin}/v1/health`],
  );
  expect(outcome).toBe("reached opaque");

  // Trust is that certificate's alone: a host that cannot find it refuses the connection.
  const untrusting = await launchHost({ env: { VELMORA_BACKEND_DATA: "/nonexistent/velmora-backend" } });
  try {
    await untrusting.waitFor("return document.readyState === 'complete'");
    const refused = await untrusting.executeAsync<string>(
      `const [url, done] = arguments;
       fetch(url, { mode: "no-cors" }).then((r) => done("reached " + r.type), (e) => done("failed " + e));`,
      [`${origin}/v1/health`],
    );
    expect(refused).toMatch(/^failed/);
  } finally {
    await untrusting.quit();
  }
});
