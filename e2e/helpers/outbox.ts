import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { admin, suiteBackend } from "./backend";

/**
 * The suite backend's mail outbox. The outbox is one backend-wide setting, so every test that
 * reads mail shares one folder and finds its own messages by recipient; a test that switched it
 * off (or to a folder of its own) would take mail from a test running beside it.
 */
export function suiteOutbox(): string {
  const dir = join(suiteBackend().dataDir, "e2e-outbox");
  mkdirSync(dir, { recursive: true });
  admin("notify-outbox", dir);
  return dir;
}

/** The texts of the messages in `outbox` addressed to `address`. */
export function mailTo(outbox: string, address: string): string[] {
  return readdirSync(outbox)
    .filter((f) => f.endsWith(".eml"))
    .map((f) => readFileSync(join(outbox, f), "utf8"))
    .filter((mail) => mail.includes(`\r\nTo: ${address}\r\n`));
}
