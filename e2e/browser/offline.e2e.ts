import { expect, test, type Page } from "@playwright/test";
import { execFileSync } from "node:child_process";
import net from "node:net";
import { BACKEND_BIN, appUrl, deployment, startBackend, type RunningBackend } from "../helpers/backend";
import { passVerification, serveStandInVerification } from "../fixtures/verification";

/*
 * Working offline against a backend of this test's own, which it stops and starts again (the
 * suite's backend serves the other tests meanwhile). The page's requests to the deployment's
 * host are passed to this backend while it runs and refused while it is stopped, as a stopped
 * service refuses them.
 */

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as net.AddressInfo;
      server.close(() => resolve(port));
    });
  });
}

/** The queries of a conversation's stored exchanges, read from the backend as its owner. */
async function storedQueries(base: string, email: string, password: string, conversationId: string): Promise<string[]> {
  const project = { "Content-Type": "application/json", "X-Appwrite-Project": deployment.projectId };
  const session = await fetch(`${base}/v1/account/sessions/email`, { method: "POST", headers: project, body: JSON.stringify({ email, password }) });
  const cookies = session.headers.get("X-Fallback-Cookies") ?? "";
  const token = await fetch(`${base}/v1/account/jwts`, { method: "POST", headers: { ...project, "X-Fallback-Cookies": cookies }, body: "{}" });
  const { jwt } = (await token.json()) as { jwt: string };
  const answer = await fetch(`${base}/api/ai/chat/messages?conversationId=${encodeURIComponent(conversationId)}`, {
    headers: { "X-Appwrite-JWT": jwt },
  });
  const { data } = (await answer.json()) as { data: { query: string }[] };
  return data.map((exchange) => exchange.query);
}

async function signIn(page: Page, email: string, password: string): Promise<void> {
  await serveStandInVerification(page);
  await page.goto(`${appUrl()}/#/auth`);
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill(password);
  await passVerification(page);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await expect(page.getByText("Verify you're human")).toBeVisible();
  await passVerification(page);
  await expect(page.getByText("Verify you're human")).toBeHidden();
}

let backend: RunningBackend | null = null;
test.afterEach(async () => {
  await backend?.stop();
  backend = null;
});

test("offline: saved conversation and report readable, a queued message sent once when the service is back", async ({ page }) => {
  test.setTimeout(120_000);
  const port = await freePort();
  const origins = [appUrl(), appUrl().replace("127.0.0.1", "localhost")];
  backend = await startBackend({ port, http: true, allowOrigins: origins });
  const { dataDir } = backend;
  const base = `http://127.0.0.1:${port}`;
  const hosts = new Set([deployment.apiHost, deployment.baasHost]);
  await page.route(
    (url) => url.protocol === "https:" && hosts.has(url.host),
    async (route) => {
      const url = new URL(route.request().url());
      try {
        const response = await route.fetch({ url: `${base}${url.pathname}${url.search}` });
        await route.fulfill({ response });
      } catch {
        await route.abort("connectionrefused").catch(() => undefined);
      }
    },
  );

  const email = `offline-${Date.now().toString(36)}@acme.example`;
  const seeded = execFileSync(BACKEND_BIN, ["admin", "--data", dataDir, "seed-demo", email], { encoding: "utf8" });
  const password = /password:\s+(\S+)/.exec(seeded)?.[1] ?? "";
  expect(password).not.toBe("");
  await signIn(page, email, password);

  // While the service answers: a report asked for in the chat, then History, Reports and the AI Feed once each.
  await page.getByRole("link", { name: "Reports" }).click();
  await page.getByRole("button", { name: "Create with Velmora" }).click();
  await page.getByTestId("decision-panel").getByRole("button", { name: /^Yes, create it/ }).click();
  const saved = page.getByTestId("message-assistant").last();
  await expect(saved).toContainText("I saved this report to Reports as", { timeout: 30_000 });
  const title = /as “([^”]+)”/.exec(await saved.innerText())?.[1] ?? "";
  await expect.poll(() => page.evaluate(() => location.hash)).toMatch(/^#\/c\/[^/?]+$/);
  const conversationId = decodeURIComponent((await page.evaluate(() => location.hash)).slice("#/c/".length));
  await page.getByRole("link", { name: "Reports" }).click();
  await expect(page.getByTestId("report-card").getByRole("heading", { name: title })).toBeVisible();
  await page.getByRole("link", { name: "AI Feed" }).click();
  await expect(page.getByTestId("ai-feed-screen")).toBeVisible();
  await page.getByRole("link", { name: "History" }).click();
  await expect(page.getByTestId("history-row")).toHaveCount(1);

  // The service stops; the app starts again without it.
  await backend.stop();
  backend = null;
  await page.reload();
  const banner = page.getByTestId("offline-banner");
  await expect(banner).toBeVisible();
  await expect(banner).toContainText("Velmora cannot be reached.");

  const row = page.getByTestId("history-row");
  await expect(row).toHaveCount(1);
  await row.getByText("Create a business report").click();
  await expect(page.getByTestId("message-user").first()).toContainText("Create a business report");
  await expect(page.getByTestId("message-assistant").first()).toContainText(`I saved this report to Reports as “${title}”`);

  await page.getByRole("link", { name: "Reports" }).click();
  const card = page.getByTestId("report-card");
  await card.getByRole("button", { name: "View report" }).click();
  const viewer = page.getByRole("dialog", { name: title });
  await expect(viewer.getByRole("heading", { name: title, level: 1 })).toBeVisible();
  await viewer.getByRole("button", { name: "Close" }).click();

  await page.getByRole("link", { name: "History" }).click();
  await page.getByTestId("history-row").getByText("Create a business report").click();
  await expect(page.getByTestId("message-user")).toHaveCount(1);
  await page.getByLabel("Message").fill("How many orders are there?");
  await page.getByLabel("Message").press("Enter");
  const queued = page.getByTestId("message-user").last();
  await expect(queued).toContainText("How many orders are there?");
  await expect(queued.getByTestId("message-queued")).toBeVisible();
  await expect(page.getByTestId("offline-waiting")).toHaveText("1 message waiting");
  // Said once, in the banner: not a notice per failed request.
  await expect(banner).toHaveCount(1);
  await expect(page.locator("[data-sonner-toast]")).toHaveCount(0);

  // The service is back: the banner goes, the message is sent and answered, and stored once.
  backend = await startBackend({ port, http: true, allowOrigins: origins, dataDir });
  await expect(banner).toBeHidden({ timeout: 20_000 });
  await expect(queued.getByTestId("message-queued")).toBeHidden({ timeout: 30_000 });
  await expect(page.getByTestId("message-assistant").last()).toContainText("300", { timeout: 30_000 });
  const stored = await storedQueries(base, email, password, conversationId);
  expect(stored).toHaveLength(2);
  expect(stored[0]).toMatch(/^Create a business report/);
  expect(stored[1]).toBe("How many orders are there?");

  // Starting again with the service there sends nothing more.
  await page.reload();
  await expect(page.getByTestId("message-user")).toHaveCount(2);
  await expect(page.getByTestId("message-queued")).toHaveCount(0);
  await expect(page.getByTestId("message-assistant")).toHaveCount(2);
  expect(await storedQueries(base, email, password, conversationId)).toEqual(stored);
});
