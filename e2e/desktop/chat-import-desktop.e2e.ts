import { expect, test } from "@playwright/test";
import { admin, deployment } from "../helpers/backend";
import { launchHost, type HostSession } from "../helpers/desktop";
import { signIn } from "../helpers/desktop-page";

/*
 * A table dropped on the chat in the real window, saved through the decision panel: the
 * evaluation and the turn that carries the file go through the host's forwarding, and the
 * stored source shows on the Data screen.
 */
const PROBE = `
  if (window.__importProbe) return true;
  const probe = (window.__importProbe = { sends: [] });
  const channel = window.webkit.messageHandlers.velmora;
  const post = channel.postMessage.bind(channel);
  channel.postMessage = (text) => {
    const message = JSON.parse(text);
    if (message.op === "http.send") probe.sends.push(message.args.method + " " + message.args.url);
    return post(text);
  };
  return true;
`;

const DROP = `
  const screen = document.querySelector('[data-testid="chat-screen"]');
  const area = document.querySelector('textarea[aria-label="Message"]');
  if (!screen || !area || area.disabled) return false;
  const file = new File([arguments[0]], "desk-orders.csv", { type: "text/csv" });
  const data = new DataTransfer();
  data.items.add(file);
  for (const type of ["dragover", "drop"]) {
    screen.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
  }
  return document.querySelector('[aria-label="Attached files"]')?.textContent.includes("desk-orders.csv") ?? false;
`;

const ASK = `
  const area = document.querySelector('textarea[aria-label="Message"]');
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(area, arguments[0]);
  area.dispatchEvent(new Event("input", { bubbles: true }));
  area.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
  return true;
`;

const CHOOSE = `
  const panel = document.querySelector('[data-testid="decision-panel"]');
  const option = panel && [...panel.querySelectorAll("button")].find((b) => b.textContent.includes(arguments[0]) && !b.disabled);
  if (!option) return false;
  option.click();
  return true;
`;

let host: HostSession;

test.afterAll(async () => {
  await host?.quit();
});

test("a dropped table saved through the decision panel is stored through the host's forwarding", async () => {
  test.setTimeout(120_000);
  const email = `chat-import-${Date.now().toString(36)}@example.test`;
  const password = /password:\s*(\S+)/i.exec(admin("seed-demo", email))?.[1];
  expect(password, "seed-demo prints the password").toBeTruthy();

  host = await launchHost();
  await host.waitFor("return Boolean(document.querySelector('#email'))", 20_000);
  expect(await host.execute(PROBE)).toBe(true);
  await signIn(host, email, password!);
  await host.waitFor(`return !!document.querySelector('[data-testid="chat-screen"]')`, 20_000);

  await host.waitFor(DROP, 20_000, ["product,units\nGlacier Tent,42\nSummit Pack,17\n"]);
  await host.execute(ASK, ["Import this as a data source"]);
  await host.waitFor(CHOOSE, 30_000, ["Save to the workspace as data"]);
  const answer = await host.waitFor<string>(
    `const users = document.querySelectorAll('[data-testid="message-user"]');
     const last = users[users.length - 1];
     if (!last || !last.textContent.includes("Save to the workspace as data")) return null;
     const answers = document.querySelectorAll('[data-testid="message-assistant"]');
     return answers.length >= 2 && !document.querySelector('[title="Stop"]') ? answers[answers.length - 1].textContent : null;`,
    60_000,
  );
  expect(answer).not.toMatch(/Error:/);

  const sends = (await host.execute<{ sends: string[] }>("return window.__importProbe")).sends;
  const api = `https://${deployment.apiHost}/api`;
  expect(sends).toContain(`POST ${api}/conversation/evaluate`);
  expect(sends).toContain(`POST ${api}/ai/chat`);

  await host.execute(`location.hash = "#/data"; return true;`);
  await host.waitFor(`return document.body.textContent.includes("desk-orders")`, 30_000);
});
