import { existsSync } from "node:fs";
import { execFileSync } from "node:child_process";

/** Debian's Chromium, found on PATH (or named by CHROMIUM_PATH); tests never download a browser. */
export function chromiumPath(): string {
  const named = process.env.CHROMIUM_PATH;
  if (named && existsSync(named)) return named;
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      const found = execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
      if (found) return found;
    } catch {
      /* not on PATH */
    }
  }
  return "/usr/bin/chromium";
}
