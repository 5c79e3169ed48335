import { expect, test } from "@playwright/test";
import { admin, deployment } from "../helpers/backend";
import { launchHost, type HostSession } from "../helpers/desktop";
import { signIn } from "../helpers/desktop-page";

/*
 * Which path carries a Velmora API request in the real window. The page's two exits are
 * observed from inside it: the bridge's message channel (every forwarded request starts with an
 * "http.send" message) and the web view's own fetch. The probe can also point the next
 * forwarded requests at another host, which the host's allow-list does not admit, to watch the
 * transport fall back.
 */
const PROBE = `
  if (window.__servicesProbe) return true;
  const probe = (window.__servicesProbe = { sends: [], fetches: [], redirect: null });
  const channel = window.webkit.messageHandlers.velmora;
  const post = channel.postMessage.bind(channel);
  channel.postMessage = (text) => {
    const message = JSON.parse(text);
    if (message.op !== "http.send") return post(text);
    const entry = { url: message.args.url, method: message.args.method, sentTo: message.args.url, outcome: "pending" };
    if (probe.redirect) {
      entry.sentTo = message.args.url.replace(probe.redirect[0], probe.redirect[1]);
      message.args.url = entry.sentTo;
    }
    probe.sends.push(entry);
    const reply = post(JSON.stringify(message));
    reply.then(() => (entry.outcome = "accepted"), (e) => (entry.outcome = "refused: " + String(e && e.message ? e.message : e)));
    return reply;
  };
  const webFetch = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const entry = { url: String(input instanceof Request ? input.url : input), method: (init && init.method) || "GET", status: 0 };
    probe.fetches.push(entry);
    return webFetch(input, init).then(
      (r) => ((entry.status = r.status), r),
      (e) => ((entry.error = String(e)), Promise.reject(e)),
    );
  };
  return true;
`;

interface Exit {
  url: string;
  method: string;
  sentTo?: string;
  outcome?: string;
  status?: number;
  error?: string;
}
type Probe = { sends: Exit[]; fetches: Exit[] };

const API = `https://${deployment.apiHost}/api`;
const SETTINGS = `${API}/settings?`;

let host: HostSession;

// One window for both: the second test goes on from the first one's signed-in state.
test.describe.configure({ mode: "serial" });

test.beforeAll(async () => {
  host = await launchHost();
});

test.afterAll(async () => {
  await host?.quit();
});

const probe = () => host.execute<Probe>("return window.__servicesProbe");

test("signed in, the chat screen's settings read goes through the host's forwarding, not the web view's fetch", async () => {
  const email = `services-path-${Date.now()}@example.test`;
  const password = /password:\s*(\S+)/i.exec(admin("seed-demo", email))?.[1];
  expect(password, "seed-demo prints the password").toBeTruthy();

  await host.waitFor("return Boolean(document.querySelector('#email'))", 20_000);
  expect(await host.execute(PROBE)).toBe(true);
  await signIn(host, email, password!);

  // The chat screen reads its settings (agent preferences, workspace context) as it opens.
  const sends = await host.waitFor<Exit[]>(
    `const p = window.__servicesProbe;
     const hits = p.sends.filter((s) => s.url.startsWith(arguments[0]) && s.outcome !== "pending");
     return hits.length > 0 ? hits : null;`,
    30_000,
    [SETTINGS],
  );
  for (const send of sends) expect(send).toMatchObject({ method: "GET", outcome: "accepted", sentTo: send.url });

  const { fetches } = await probe();
  // Appwrite goes over the web view's fetch, as it should; the Velmora API never did.
  expect(fetches.some((f) => f.url.startsWith(`https://${deployment.baasHost}/v1/`))).toBe(true);
  expect(fetches.filter((f) => f.url.startsWith(API))).toEqual([]);
});

test("a forwarded request to an address outside the allow-list falls back to the web view's fetch", async () => {
  // The same backend under its IP address: reachable, but not a host the allow-list admits.
  const [name, port] = deployment.apiHost.split(":");
  expect(name).toBe("localhost");
  await host.execute(
    "window.__servicesProbe.redirect = arguments[0]; window.__servicesProbe.sends.length = 0; window.__servicesProbe.fetches.length = 0; return true;",
    [[`https://localhost:${port}/api/`, `https://127.0.0.1:${port}/api/`]],
  );
  // Opening the chat again reads the settings again.
  await host.execute("location.hash = '#/settings'; return true;");
  await host.execute("location.hash = '#/'; return true;");

  const fallback = await host.waitFor<Exit>(
    `return window.__servicesProbe.fetches.find((f) => f.url.startsWith(arguments[0]) && f.status) || null;`,
    30_000,
    [SETTINGS],
  );
  expect(fallback.status).toBe(200);

  const { sends } = await probe();
  const refused = sends.find((s) => s.url === fallback.url);
  expect(refused, "the same request was tried through the host first").toBeTruthy();
  expect(refused!.sentTo).toBe(fallback.url.replace("https://localhost:", "https://127.0.0.1:"));
  // Refused by the allow-list, not lost on the way.
  expect(refused!.outcome).toMatch(/^refused: .*not allowed/);
});
