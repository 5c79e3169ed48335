import { expect, test } from "@playwright/test";
import { admin, deployment } from "../helpers/backend";
import { launchHost, type HostSession } from "../helpers/desktop";
import { signIn } from "../helpers/desktop-page";

/*
 * One streamed chat turn in the real window. The page's exits are watched from inside it: the
 * bridge's message channel (a forwarded request starts with "http.send") and the web view's own
 * fetch, so the test sees that the turn went through the host's forwarding.
 */
const PROBE = `
  if (window.__chatProbe) return true;
  const probe = (window.__chatProbe = { sends: [], fetches: [], sawStreaming: false, log: [] });
  const started = performance.now();
  const note = (text) => probe.log.push(Math.round(performance.now() - started) + " " + text);
  const channel = window.webkit.messageHandlers.velmora;
  const post = channel.postMessage.bind(channel);
  channel.postMessage = (text) => {
    const message = JSON.parse(text);
    if (message.op === "http.send") probe.sends.push({ url: message.args.url, method: message.args.method });
    const what = message.op + " " + (message.args.url || message.args.id || "");
    const answer = post(text);
    if (message.op.startsWith("http.")) {
      note("> " + what);
      answer.then(
        (v) => note("< " + what + " " + (v && v.chunk ? v.chunk.length + " b64" : JSON.stringify(v).slice(0, 60))),
        (e) => note("! " + what + " " + (e && e.message)),
      );
    }
    return answer;
  };
  const webFetch = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = String(input instanceof Request ? input.url : input);
    probe.fetches.push(url);
    note("fetch " + url.split("?")[0]);
    return webFetch(input, init);
  };
  let shown = "";
  new MutationObserver(() => {
    if (document.querySelector('[data-testid="message-streaming"]')) probe.sawStreaming = true;
    const count = (id) => document.querySelectorAll('[data-testid="' + id + '"]').length;
    const now = count("message-user") + " asked, " + count("message-assistant") + " answered" +
      (count("message-streaming") ? ", streaming" : "") + (document.querySelector('[title="Stop"]') ? ", Stop" : "") + " " + location.hash;
    if (now !== shown) note("screen: " + (shown = now));
  }).observe(document.documentElement, { childList: true, subtree: true });
  return true;
`;

// Typing and Enter are two steps: Enter goes only to a composer that has rendered the text
// and offers to send it (the Send button enabled), which is when its key handler sends.
// The text is typed the moment the box first appears, before the screen's effects have run: a
// user can type then too, and it is when a keystroke is most easily lost. It goes in as two
// keystrokes, each adding to what the box holds, as typing does. The box typed into is marked
// in the same step, so the readiness report can say whether it is still that box.
const TYPE_ON_SIGHT = `
  const words = arguments[0].split(" ");
  const keystrokes = [words.slice(0, 2).join(" "), " " + words.slice(2).join(" ")];
  const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
  const type = () => {
    const area = document.querySelector('textarea[aria-label="Message"]');
    if (!area || area.disabled) return false;
    area.__typedHere = true;
    for (const typed of keystrokes) {
      setValue.call(area, area.value + typed);
      area.dispatchEvent(new Event("input", { bubbles: true }));
    }
    return true;
  };
  const observer = new MutationObserver(() => {
    if (type()) observer.disconnect();
  });
  observer.observe(document.documentElement, { childList: true, subtree: true });
  return true;
`;
const READY_TO_SEND = `
  const area = document.querySelector('textarea[aria-label="Message"]');
  const send = document.querySelector('button[aria-label="Send"]');
  return Boolean(area && send && !send.disabled && area.value === arguments[0]);
`;
const COMPOSER_STATE = `
  const area = document.querySelector('textarea[aria-label="Message"]');
  const send = document.querySelector('button[aria-label="Send"]');
  return { text: area ? area.value : null, sameComposer: Boolean(area && area.__typedHere), send: send ? !send.disabled : null, at: location.hash };
`;
const ENTER = `
  const area = document.querySelector('textarea[aria-label="Message"]');
  area.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
  return true;
`;
const SENT = `
  return [...document.querySelectorAll('[data-testid="message-user"]')].some((m) => m.textContent.includes(arguments[0]));
`;

let host: HostSession;

test.afterAll(async () => {
  await host?.quit();
});

test("a streamed turn in the window goes through the host's forwarding and ends as an answer", async () => {
  test.setTimeout(90_000);
  const email = `chat-desktop-${Date.now().toString(36)}@example.test`;
  const password = /password:\s*(\S+)/i.exec(admin("seed-demo", email))?.[1];
  expect(password, "seed-demo prints the password").toBeTruthy();

  host = await launchHost();
  await host.waitFor("return Boolean(document.querySelector('#email'))", 20_000);
  expect(await host.execute(PROBE)).toBe(true);
  const question = "What are the top regions by revenue?";
  expect(await host.execute(TYPE_ON_SIGHT, [question])).toBe(true);
  await signIn(host, email, password!);

  // Inside the host there is no human check: the composer is ready at once.
  await host.waitFor(`return !!document.querySelector('[data-testid="chat-screen"]') && !document.body.textContent.includes("Verify you're human");`, 20_000);
  await host.waitFor(READY_TO_SEND, 10_000, [question]).catch(async (error: Error) => {
    // Say which part of readiness was missing: the text, the Send button, or the composer itself.
    throw new Error(`${error.message}\ncomposer: ${JSON.stringify(await host.execute(COMPOSER_STATE))}`);
  });
  expect(await host.execute(ENTER)).toBe(true);
  // The turn has started: the question is on the screen (a lost Enter fails here, plainly).
  await host.waitFor(SENT, 10_000, [question]);

  const answer = await host
    .waitFor<string>(
      `const answers = document.querySelectorAll('[data-testid="message-assistant"]');
       const last = answers[answers.length - 1];
       return last && !document.querySelector('[title="Stop"]') ? last.textContent : null;`,
      45_000,
    )
    .catch(async (error: Error) => {
      // Say where the turn stopped: the page's forwarded calls and their answers, the screen's states.
      const log = await host.execute<string[]>("return window.__chatProbe.log.slice(-120)").catch((e: Error) => [e.message]);
      throw new Error(`${error.message}\npage:\n${log.join("\n")}\nhost:\n${host.output().slice(-4000)}`);
    });
  expect(answer).toMatch(/North/);
  expect(await host.execute(`return location.hash`)).toMatch(/^#\/c\/[^/?]+$/);

  const probe = await host.execute<{ sends: { url: string; method: string }[]; fetches: string[]; sawStreaming: boolean }>(
    "return window.__chatProbe",
  );
  const chatUrl = `https://${deployment.apiHost}/api/ai/chat`;
  expect(probe.sends).toContainEqual({ url: chatUrl, method: "POST" });
  expect(probe.fetches.filter((url) => url.startsWith(chatUrl))).toEqual([]);
  expect(probe.sawStreaming, "the answer was shown while it streamed").toBe(true);
  expect(await host.execute(`return document.querySelector('[data-testid="message-assistant"] [data-testid="message-footer"]')?.textContent`)).toMatch(
    /tokens/,
  );
});
