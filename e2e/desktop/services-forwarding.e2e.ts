import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { expect, test } from "@playwright/test";
import { DIST_DIR, admin, deployment } from "../helpers/backend";
import { launchHost, type HostSession } from "../helpers/desktop";

/*
 * The host's HTTP forwarding in the real window, through the interface's own guest module
 * (the lazily loaded chunk of the build), against the suite's backend on the deployment port.
 */

const BASE = `https://${deployment.apiHost}`;

/** The built chunk of the forwarding client: the one that speaks "http.send". */
function forwardingChunk(): string {
  const dir = join(DIST_DIR, "assets");
  const name = readdirSync(dir).find((f) => f.endsWith(".js") && readFileSync(join(dir, f), "utf8").includes("http.send"));
  if (!name) throw new Error(`no forwarding chunk in ${dir}`);
  return `/assets/${name}`;
}

let host: HostSession;

test.beforeAll(async () => {
  host = await launchHost();
  await host.waitFor("return document.readyState === 'complete'");
});

test.afterAll(async () => {
  await host?.quit();
});

test("a forwarded GET to the allowed host succeeds, and a streamed reply arrives piece by piece", async () => {
  const email = `services-forwarding-${Date.now()}@example.test`;
  const password = /password:\s*(\S+)/i.exec(admin("seed-demo", email))?.[1];
  expect(password, "seed-demo prints the password").toBeTruthy();

  const result = await host.executeAsync<Record<string, unknown>>(
    `const [chunk, base, project, email, password, done] = arguments;
     (async () => {
       const { fetch: hostFetch } = await import(chunk);
       const appwrite = { "Content-Type": "application/json", "X-Appwrite-Project": project };
       // Cross-origin rules do not apply to forwarded requests, so the session header is readable.
       const signIn = await hostFetch(base + "/v1/account/sessions/email", {
         method: "POST", headers: { ...appwrite, "X-Fallback-Cookies": "" }, body: JSON.stringify({ email, password }) });
       const secret = Object.values(JSON.parse(signIn.headers.get("x-fallback-cookies") || "{}"))[0];
       const session = { ...appwrite, "X-Appwrite-Session": secret };
       const account = await hostFetch(base + "/v1/account", { headers: session });
       const accountBody = await account.json();
       const { jwt } = await (await hostFetch(base + "/v1/account/jwts", { method: "POST", headers: session, body: "{}" })).json();

       const chat = await hostFetch(base + "/api/ai/chat", {
         method: "POST",
         headers: { "Content-Type": "application/json", "X-Appwrite-JWT": jwt },
         body: JSON.stringify({ message: "How many data sources do I have?", mode: "chat" }),
       });
       const reader = chat.body.getReader();
       const decoder = new TextDecoder();
       let text = "", pieces = 0;
       for (;;) {
         const { done: end, value } = await reader.read();
         if (end) break;
         pieces++;
         text += decoder.decode(value, { stream: true });
       }
       return { signIn: signIn.status, account: account.status, accountUrl: account.url, email: accountBody.email,
                chat: chat.status, type: chat.headers.get("content-type"), pieces, text };
     })().then(done, (e) => done({ error: String(e && e.stack || e) }));`,
    [forwardingChunk(), BASE, deployment.projectId, email, password],
  );
  expect(result.error).toBeUndefined();
  expect(result).toMatchObject({ signIn: 201, account: 200, accountUrl: `${BASE}/v1/account`, email, chat: 200 });
  expect(String(result.type)).toContain("text/event-stream");
  // The events came as they were produced, not as one body at the end.
  expect(result.pieces as number).toBeGreaterThan(1);
  expect(String(result.text)).toContain("event: complete");
});

test("the host refuses other hosts, other ports and plain http before connecting", async () => {
  const port = deployment.apiHost.split(":")[1];
  for (const url of [
    `http://localhost:${port}/v1/account`,
    `https://127.0.0.1:${port}/v1/account`,
    `https://localhost:${Number(port) + 1}/v1/account`,
    `https://localhost:${port}@127.0.0.1:${port}/v1/account`,
    "https://example.com/",
  ]) {
    const answer = await host.invoke("http.send", { method: "GET", url, headers: [] });
    expect(answer, url).toMatchObject({ ok: false });
    expect((answer as { error: string }).error, url).toMatch(/not allowed/);
  }

  // The guest's fetch reports the refusal as a failure, never as a response.
  const viaGuest = await host.executeAsync<{ rejected: boolean; message: string }>(
    `const [chunk, url, done] = arguments;
     import(chunk).then((m) => m.fetch(url)).then(
       (r) => done({ rejected: false, message: "status " + r.status }),
       (e) => done({ rejected: true, message: String(e && e.message) }));`,
    [forwardingChunk(), `http://${deployment.apiHost}/v1/account`],
  );
  expect(viaGuest).toMatchObject({ rejected: true });
  expect(viaGuest.message).toMatch(/not allowed/);
});
