// Only ui/services/host/ may talk to the native bridge; everything else goes through it.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative, sep } from "node:path";

const root = new URL("..", import.meta.url).pathname;
const uiDir = join(root, "ui");
const seam = join("ui", "services", "host") + sep;
const banned = /__VELMORA_INTERNALS__|__VELMORA__|webkit\.messageHandlers/;

const offenders = [];
function walk(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) {
      walk(path);
      continue;
    }
    if (!/\.(ts|tsx|js|mjs)$/.test(name) || /\.test\.(ts|tsx)$/.test(name)) continue;
    const rel = relative(root, path);
    if (rel.startsWith(seam)) continue;
    readFileSync(path, "utf8")
      .split("\n")
      .forEach((line, i) => {
        if (banned.test(line)) offenders.push(`${rel}:${i + 1}: ${line.trim()}`);
      });
  }
}
walk(uiDir);

if (offenders.length > 0) {
  console.error("The native bridge is used outside ui/services/host/:");
  for (const o of offenders) console.error("  " + o);
  process.exit(1);
}
console.log("host seam: only ui/services/host/ talks to the bridge");
