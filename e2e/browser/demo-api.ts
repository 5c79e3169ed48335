import { spawn, type ChildProcess } from "node:child_process";
import net from "node:net";
import { BACKEND_BIN, suiteBackend } from "../helpers/backend";

/** The backend's fake outside system (`admin demo-api`) on a free loopback port, as it prints itself. */
export interface DemoApi {
  process: ChildProcess;
  tokenUrl: string;
  clientId: string;
  clientSecret: string;
  dataUrl: string;
}

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = net.createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as net.AddressInfo;
      server.close(() => done(port));
    });
  });
}

export async function startDemoApi(): Promise<DemoApi> {
  const port = await freePort();
  const child = spawn(BACKEND_BIN, ["admin", "--data", suiteBackend().dataDir, "demo-api", "--port", String(port)], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  let output = "";
  await new Promise<void>((done, fail) => {
    child.stdout!.on("data", (chunk: Buffer) => {
      output += chunk.toString();
      if (output.includes("Data URL:")) done();
    });
    child.once("exit", (code) => fail(new Error(`demo-api ended (${code}): ${output}`)));
  });
  const field = (name: string) => new RegExp(`${name}:\\s+(\\S+)`).exec(output)?.[1] ?? "";
  return { process: child, tokenUrl: field("Token URL"), clientId: field("Client ID"), clientSecret: field("Client secret"), dataUrl: field("Data URL") };
}

/** Every record the outside system serves, read page by page the way a client of it would. */
export async function demoRecords(demo: DemoApi): Promise<Record<string, unknown>[]> {
  const grant = await fetch(demo.tokenUrl, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ grant_type: "client_credentials", client_id: demo.clientId, client_secret: demo.clientSecret }),
  });
  if (!grant.ok) throw new Error(`token endpoint answered ${grant.status}`);
  const { access_token: token } = (await grant.json()) as { access_token: string };
  const records: Record<string, unknown>[] = [];
  for (let url: string | null = demo.dataUrl; url; ) {
    const page = await fetch(url, { headers: { Authorization: `Bearer ${token}` } });
    if (!page.ok) throw new Error(`data endpoint answered ${page.status}`);
    const body = (await page.json()) as { data: Record<string, unknown>[]; next: string | null };
    records.push(...body.data);
    url = body.next ? new URL(body.next, url).toString() : null;
  }
  return records;
}
