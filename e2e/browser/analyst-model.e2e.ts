import { expect, test, type Page } from "@playwright/test";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { admin, appUrl } from "../helpers/backend";
import { passVerification, serveStandInVerification } from "../fixtures/verification";

/*
 * Agent mode with a model behind the analyst: a fake OpenAI-compatible endpoint on loopback asks
 * for one tool call, then streams its answer. Each step of the fake waits until the test has seen
 * the step before, so nothing depends on how fast the page is.
 */

function gate(): { wait: Promise<void>; open: () => void } {
  let open = () => {};
  const wait = new Promise<void>((resolve) => (open = resolve));
  return { wait, open };
}

const toolsSeen = gate();
const textSeen = gate();
const requests: { messages: { role: string; content: string | null }[] }[] = [];

function sse(res: ServerResponse, chunk: unknown): void {
  res.write(`data: ${JSON.stringify(chunk)}\n\n`);
}

async function answer(req: IncomingMessage, res: ServerResponse): Promise<void> {
  let body = "";
  for await (const part of req) body += part;
  const request = JSON.parse(body);
  requests.push(request);
  res.writeHead(200, { "Content-Type": "text/event-stream" });
  if (requests.length === 1) {
    sse(res, {
      choices: [{ index: 0, delta: { tool_calls: [{ index: 0, id: "call_1", type: "function",
        function: { name: "aggregate_by_group", arguments: '{"source":"sales-2025","group":"Region","measure":"Revenue"}' } }] } }],
    });
    sse(res, { choices: [], usage: { prompt_tokens: 3000, completion_tokens: 500 } });
  } else {
    await toolsSeen.wait;
    sse(res, { choices: [{ index: 0, delta: { content: "North sells the most, " } }] });
    await textSeen.wait;
    sse(res, { choices: [{ index: 0, delta: { content: "ahead of South." } }] });
    sse(res, { choices: [], usage: { prompt_tokens: 1200, completion_tokens: 300 } });
  }
  res.end("data: [DONE]\n\n");
}

let fake: Server;
let organisation = "";

test.beforeAll(async () => {
  fake = createServer((req, res) => void answer(req, res));
  await new Promise<void>((resolve) => fake.listen(0, "127.0.0.1", resolve));
});

test.afterAll(async () => {
  if (organisation) admin("model", "off", "--org", organisation);
  await new Promise<void>((resolve) => fake.close(() => resolve()));
});

async function signInToDemo(page: Page): Promise<void> {
  const email = `model-${Date.now().toString(36)}-${Math.random().toString(16).slice(2, 6)}@acme.example`;
  const seeded = admin("seed-demo", email);
  const password = /password:\s+(\S+)/.exec(seeded)?.[1];
  organisation = /organisation:\s+(\S+)/.exec(seeded)?.[1] ?? "";
  expect(password).toBeTruthy();
  expect(organisation).toBeTruthy();
  // Only this organisation answers through the fake, so the other tests keep the rule-based analyst.
  const port = (fake.address() as AddressInfo).port;
  admin("model", `http://127.0.0.1:${port}/v1`, "fake-model", "20000", "--org", organisation);
  await serveStandInVerification(page);
  await page.goto(`${appUrl()}/#/auth`);
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill(password!);
  await passVerification(page);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await expect(page.getByText("Verify you're human")).toBeVisible();
  await passVerification(page);
  await expect(page.getByText("Verify you're human")).toBeHidden();
}

test("agent mode with a model: its plan, tool calls as progress rows, streamed answer, usage counted", async ({ page }) => {
  await signInToDemo(page);
  await expect(page.getByText("0 / 100K tokens")).toBeVisible();
  await expect(page.getByRole("button", { name: "Agent", exact: true })).toHaveAttribute("aria-pressed", "true");
  await page.getByLabel("Message").fill("Which region sells the most?");
  await page.getByLabel("Message").press("Enter");

  const progress = page.getByTestId("progress-block");
  await expect(progress).toContainText("3 capabilities available");
  await expect(progress.getByTestId("tool-rows").getByRole("listitem")).toHaveText([/aggregate_by_group/]);
  await expect(progress.getByTestId("tool-rows")).toContainText("✓");
  toolsSeen.open();

  await expect(page.getByTestId("message-streaming")).toContainText("North sells the most,");
  textSeen.open();

  const answer = page.getByTestId("message-assistant").last();
  await expect(answer).toContainText("North sells the most, ahead of South.");
  await expect(page.getByTestId("session-tokens")).toHaveText("5,000 tokens");

  // The tool ran the analyst's SQL over the stored rows and its result went back to the model.
  const tool = requests[1].messages.find((m) => m.role === "tool");
  const result = JSON.parse(tool?.content ?? "{}");
  expect(result.group).toBe("Region");
  expect(result.groups[0].group).toBe("North");
  expect(result.records).toBe(300);

  // The meter counts what the endpoint reported.
  await page.reload();
  await expect(page.getByText("5K / 100K tokens")).toBeVisible();
});
