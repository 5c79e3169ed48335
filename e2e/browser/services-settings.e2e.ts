import { expect, test, type Page } from "@playwright/test";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "vite";
import { REPO_ROOT, appUrl, deployment } from "../helpers/backend";
import { serveStatic } from "../helpers/static-server";

/*
 * The service modules are not reachable from outside the built app, so this suite builds a
 * small test-only page (e2e/fixtures/services) that imports them, with the same deployment
 * settings as the app, and shows it under the app page's own origin (the origin the backend
 * answers with CORS) by routing that path to a loopback server of its own. Requests then leave
 * Chromium exactly as the app's do.
 */
const FIXTURE_ROOT = join(REPO_ROOT, "e2e/fixtures/services");
let outDir = "";
let fixture: Awaited<ReturnType<typeof serveStatic>> | null = null;

test.beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), "velmora-services-page-"));
  await build({
    configFile: false,
    root: FIXTURE_ROOT,
    base: "/__services/",
    logLevel: "warn",
    define: {
      __VELMORA_DEPLOYMENT__: JSON.stringify(deployment),
      __BUILD_TIME__: JSON.stringify(new Date().toISOString()),
    },
    build: { outDir, emptyOutDir: true, assetsInlineLimit: 0 },
  });
  fixture = await serveStatic(outDir);
});

test.afterAll(async () => {
  if (fixture) await new Promise<void>((r) => fixture!.server.close(() => r()));
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

async function openFixture(page: Page, origin: string) {
  // Fetched from the fixture's own loopback server, so the page keeps a loopback address (Chromium
  // refuses loopback requests from pages it cannot place) while its origin is the one under test.
  await page.route(`${origin}/__services/**`, (route) => {
    const path = new URL(route.request().url()).pathname.replace(/^\/__services\//, "/");
    return route.continue({ url: fixture!.url + path });
  });
  await page.goto(`${origin}/__services/index.html`);
  await expect(page.locator("body[data-ready=true]")).toBeAttached();
}

interface SeenCall {
  method: string;
  url: string;
  status: number;
  origin: string | undefined;
  jwt: boolean;
  allowOrigin: string | undefined;
}

function recordSettingsCalls(page: Page): SeenCall[] {
  const seen: SeenCall[] = [];
  page.on("requestfinished", async (request) => {
    if (!request.url().includes("/api/settings")) return;
    const response = await request.response();
    const headers = await request.allHeaders();
    seen.push({
      method: request.method(),
      url: request.url(),
      status: response?.status() ?? 0,
      origin: headers["origin"],
      jwt: Boolean(headers["x-appwrite-jwt"]),
      allowOrigin: response?.headers()["access-control-allow-origin"],
    });
  });
  return seen;
}

const uniqueEmail = () => `services-${Date.now()}-${Math.random().toString(16).slice(2, 8)}@example.test`;

test("the request layer reaches /api/settings through the page's fetch, with CORS and the user's token", async ({ page }) => {
  const origin = new URL(appUrl()).origin;
  const seen = recordSettingsCalls(page);
  await openFixture(page, origin);

  const result = await page.evaluate(async (email) => {
    const s = window.services;
    const userId = await s.signUp(email, "correct horse battery staple");
    const written = await s.outcome(() => s.setSetting("agent_preferences", { tone: "brief", depth: 2 }, { userId }));
    const read = await s.outcome(() => s.getSetting("agent_preferences", { userId }, null, true));
    const listed = await s.outcome(() => s.settingsList({ userId, keyStartsWith: "agent_" }, true));
    return { desktop: s.isDesktopHost(), userId, currentUser: await s.currentUserId(), written, read, listed };
  }, uniqueEmail());

  expect(result.desktop).toBe(false);
  expect(result.currentUser).toBe(result.userId);
  expect(result.written).toEqual({ ok: true, value: undefined });
  expect(result.read).toEqual({ ok: true, value: { tone: "brief", depth: 2 } });
  expect(result.listed.ok && (result.listed.value as unknown[]).length).toBe(1);

  await expect.poll(() => seen.length).toBeGreaterThanOrEqual(3);
  const apiOrigin = `https://${deployment.apiHost}`;
  for (const call of seen) {
    expect(call.url.startsWith(`${apiOrigin}/api/settings`)).toBe(true);
    expect(call).toMatchObject({ status: 200, origin, jwt: true, allowOrigin: origin });
  }
  expect(seen.map((c) => c.method).sort()).toEqual(["GET", "GET", "POST"]);
});

test("signed out, a strict read fails with the service's 401 after exactly one retry", async ({ page }) => {
  const seen = recordSettingsCalls(page);
  await openFixture(page, new URL(appUrl()).origin);

  const result = await page.evaluate(() =>
    window.services.outcome(() => window.services.getSetting("agent_preferences", { userId: "nobody" }, "fallback", true)),
  );
  expect(result.ok).toBe(false);
  expect(result).toMatchObject({ error: { name: "ApiError", status: 401 } });
  await expect.poll(() => seen.length).toBe(2);
  expect(seen.every((c) => !c.jwt && c.status === 401)).toBe(true);
});

test("from an origin the API does not answer, the refused request is ApiError status 0 NETWORK", async ({ page }) => {
  await openFixture(page, "http://elsewhere.velmora.test");
  const result = await page.evaluate(async () => {
    const s = window.services;
    return {
      strict: await s.outcome(() => s.getSetting("agent_preferences", { userId: "u" }, "fallback", true)),
      lenient: await s.getSetting("agent_preferences", { userId: "u" }, "fallback"),
    };
  });
  expect(result.strict).toEqual({
    ok: false,
    error: {
      name: "ApiError",
      message: "Cannot reach the Velmora API. Check your connection or the API CORS allowlist.",
      status: 0,
      code: "NETWORK",
    },
  });
  expect(result.lenient).toBe("fallback");
});
