// Drives a freshly started backend with the official appwrite web SDK (the one the interface
// ships) through every account and database call the interface makes, plus the API calls that
// ride on its JWT. Run: node --test backend/tests/sdk/
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { Client, Account, Databases, Query, ID, AppwriteException } from "appwrite";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const buildDir = resolve(process.env.VELMORA_BUILD_DIR ?? join(root, "build"));
const deployment = JSON.parse(
  readFileSync(resolve(process.env.VELMORA_DEPLOYMENT ?? join(root, "config/deployment.json")), "utf8"),
);
const DB = deployment.databaseId;

// The SDK keeps the session from X-Fallback-Cookies in window.localStorage, as in the web view.
class MemoryStorage {
  #items = new Map();
  getItem(k) { return this.#items.has(k) ? this.#items.get(k) : null; }
  setItem(k, v) { this.#items.set(k, String(v)); }
  removeItem(k) { this.#items.delete(k); }
  clear() { this.#items.clear(); }
}
globalThis.window = { localStorage: new MemoryStorage(), console: { ...console, warn() {} } };

let backend, dataDir, origin;
let log = "";
const secretsSeen = [];

before(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "velmora-sdk-"));
  backend = spawn(join(buildDir, "bin/velmora-backend"), ["--data", dataDir, "--http", "--port", "0"], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  origin = await new Promise((done, fail) => {
    let seen = "";
    const timer = setTimeout(() => fail(new Error(`backend did not start:\n${seen}`)), 10_000);
    backend.stderr.on("data", (chunk) => {
      seen += chunk;
      log += chunk;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(seen);
      if (m) { clearTimeout(timer); done(m[1]); }
    });
    backend.once("exit", (code) => fail(new Error(`backend exited with ${code}:\n${seen}`)));
  });
});

after(() => rmSync(dataDir, { recursive: true, force: true }));

function sdk() {
  window.localStorage.clear();
  const client = new Client().setEndpoint(`${origin}/v1`).setProject(deployment.projectId);
  client.headers["X-Fallback-Cookies"] = "1";  // what the interface's client sends before a session exists
  return { client, account: new Account(client), databases: new Databases(client) };
}

async function api(jwt, path, init = {}) {
  const res = await fetch(`${origin}/api${path}`, {
    ...init,
    headers: { "Content-Type": "application/json", "X-Appwrite-JWT": jwt, ...(init.headers ?? {}) },
  });
  return { status: res.status, body: res.status === 204 ? null : await res.json() };
}

async function rejects(promise, code, messagePart) {
  await assert.rejects(promise, (e) => {
    assert.ok(e instanceof AppwriteException, String(e));
    assert.equal(e.code, code);
    if (messagePart) assert.match(e.message, new RegExp(messagePart));
    return true;
  });
}

test("account: create, sign in, get, JWT, rename, sign out", async () => {
  const { account } = sdk();
  const email = `ann-${Date.now()}@example.com`;
  const created = await account.create({ userId: ID.unique(), email, password: "correct-horse-1", name: "Ann" });
  assert.equal(created.email, email);
  await rejects(account.get(), 401);

  await rejects(account.createEmailPasswordSession({ email, password: "wrong-password" }), 401);
  await account.createEmailPasswordSession({ email, password: "correct-horse-1" });
  assert.match(window.localStorage.getItem("cookieFallback"), /a_session_/);
  const me = await account.get();
  assert.equal(me.$id, created.$id);

  const { jwt } = await account.createJWT();
  assert.equal(jwt.split(".").length, 3);
  secretsSeen.push(jwt, "correct-horse-1", JSON.parse(window.localStorage.getItem("cookieFallback"))[`a_session_${deployment.projectId}`]);
  assert.equal((await api(jwt, "/settings?")).status, 200);

  assert.equal((await account.updateName({ name: "Ann Lee" })).name, "Ann Lee");
  assert.equal((await account.get()).name, "Ann Lee");

  await account.deleteSession({ sessionId: "current" });
  await rejects(account.get(), 401);
  assert.equal((await api(jwt, "/settings?")).status, 401);
});

test("onboarding, workspace documents, stored rows, knowledge bases, settings and usage", async () => {
  const { account, databases } = sdk();
  const email = `bob-${Date.now()}@example.com`;
  await account.create({ userId: ID.unique(), email, password: "correct-horse-1" });
  await account.createEmailPasswordSession({ email, password: "correct-horse-1" });
  const me = await account.get();

  const membershipQuery = [Query.equal("user_id", me.$id), Query.limit(1)];
  assert.equal((await databases.listDocuments({ databaseId: DB, collectionId: "user_organisations", queries: membershipQuery })).documents.length, 0);

  const now = new Date().toISOString();
  const orgId = ID.unique();
  await databases.createDocument({
    databaseId: DB, collectionId: "organisations", documentId: orgId,
    data: { name: "Bobco", email, plan: "free", status: "active", created_at: now },
  });
  const membershipId = ID.unique();
  assert.notEqual(membershipId, orgId);
  await databases.createDocument({
    databaseId: DB, collectionId: "user_organisations", documentId: membershipId,
    data: { user_id: me.$id, organisation_id: orgId, email, organisation_name: "Bobco", role: "owner",
            subscription: "free", account_status: "active", created_at: now },
  });
  const memberships = await databases.listDocuments({ databaseId: DB, collectionId: "user_organisations", queries: membershipQuery });
  assert.equal(memberships.documents[0].organisation_id, orgId);

  const org = await databases.getDocument({ databaseId: DB, collectionId: "organisations", documentId: orgId });
  assert.equal(org.name, "Bobco");
  assert.equal(org.$databaseId, DB);
  const renamed = await databases.updateDocument({ databaseId: DB, collectionId: "organisations", documentId: orgId, data: { name: "Bobco Ltd" } });
  assert.equal(renamed.name, "Bobco Ltd");

  for (const n of [1, 2, 3]) {
    await databases.createDocument({
      databaseId: DB, collectionId: "integration_data", documentId: ID.unique(),
      data: { organisation_id: orgId, integration_id: "file_1", endpoint_id: "csv_sales.csv", label: `sales - Row ${n}`, _rowIndex: n - 1 },
    });
  }
  const rows = await databases.listDocuments({
    databaseId: DB, collectionId: "integration_data",
    queries: [Query.equal("organisation_id", orgId), Query.limit(200), Query.orderDesc("$createdAt")],
  });
  assert.deepEqual(rows.documents.map((d) => d.label), ["sales - Row 3", "sales - Row 2", "sales - Row 1"]);
  assert.equal(rows.total, 3);

  await databases.createDocument({
    databaseId: DB, collectionId: "llm_user_settings", documentId: ID.unique(),
    data: { userId: me.$id, datasetId: "ds-1", name: "Handbook" },
  });
  const kbs = await databases.listDocuments({
    databaseId: DB, collectionId: "llm_user_settings", queries: [Query.equal("userId", [me.$id]), Query.limit(50)],
  });
  // The account's own knowledge base, made with the account, comes first.
  assert.equal(kbs.documents.length, 2);
  assert.match(kbs.documents[0].datasetId, /^[0-9a-f]{20}$/);
  assert.equal(kbs.documents[1].datasetId, "ds-1");

  const { jwt } = await account.createJWT();
  const saved = await api(jwt, "/settings", {
    method: "POST",
    body: JSON.stringify({ organisationId: orgId, settingKey: "workspace_context", settingValue: { companyName: "Bobco" } }),
  });
  assert.equal(saved.status, 200);
  assert.deepEqual(JSON.parse(saved.body.document.setting_value), { companyName: "Bobco" });
  const read = await api(jwt, `/settings?organisationId=${encodeURIComponent(orgId)}&settingKey=workspace_context&limit=1`);
  assert.deepEqual(JSON.parse(read.body.documents[0].setting_value), { companyName: "Bobco" });

  const usage = await api(jwt, `/ai/usage?organisationId=${encodeURIComponent(orgId)}`);
  assert.equal(usage.status, 200);
  assert.deepEqual(
    { ...usage.body, month: undefined, organisationId: undefined },
    { tokensUsed: 0, tokenLimit: 100000, percentage: 0, throttled: false, accountType: "free", month: undefined, organisationId: undefined },
  );

  // Another user sees none of it.
  const other = sdk();
  const otherEmail = `eve-${Date.now()}@example.com`;
  await other.account.create({ userId: ID.unique(), email: otherEmail, password: "correct-horse-1" });
  await other.account.createEmailPasswordSession({ email: otherEmail, password: "correct-horse-1" });
  await rejects(other.databases.getDocument({ databaseId: DB, collectionId: "organisations", documentId: orgId }), 404);
  await rejects(other.databases.updateDocument({ databaseId: DB, collectionId: "organisations", documentId: orgId, data: { name: "x" } }), 404);
  const theirRows = await other.databases.listDocuments({
    databaseId: DB, collectionId: "integration_data", queries: [Query.equal("organisation_id", orgId)],
  });
  assert.equal(theirRows.documents.length, 0);
  await rejects(
    other.databases.createDocument({ databaseId: DB, collectionId: "integration_data", documentId: ID.unique(), data: { organisation_id: orgId } }),
    401, "permission",
  );
});

test("a project the backend does not serve is refused", async () => {
  const client = new Client().setEndpoint(`${origin}/v1`).setProject("another-project");
  await rejects(new Account(client).get(), 404);
});

// Last: it stops the backend the tests above share.
test("stops cleanly on SIGTERM, having logged every request without secrets", async () => {
  const exited = new Promise((r) => backend.once("exit", (code, signal) => r({ code, signal })));
  backend.kill("SIGTERM");
  assert.deepEqual(await exited, { code: 0, signal: null });
  assert.match(log, /POST \/v1\/account\/sessions\/email 201/);
  assert.match(log, /GET \/api\/settings 200/);
  for (const secret of secretsSeen) assert.ok(!log.includes(secret), "a secret reached the log");
});
