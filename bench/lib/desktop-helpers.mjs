import { join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const ROOT = resolve(fileURLToPath(new URL("../..", import.meta.url)));

/**
 * The desktop tests' WebDriver helpers (TypeScript), bundled by Vite into outDir and loaded.
 * The bundle finds the repository from its own place, which is outside it, so the settings,
 * build and interface it would look for there are named first (a value already set wins).
 */
export async function loadDesktopHelpers(outDir) {
  process.env.VELMORA_DEPLOYMENT ??= join(ROOT, "config/deployment.json");
  process.env.VELMORA_BUILD_DIR ??= join(ROOT, "build");
  process.env.VELMORA_DIST_DIR ??= join(ROOT, "dist");
  const { build } = await import("vite");
  await build({
    configFile: false,
    root: ROOT,
    logLevel: "warn",
    build: {
      ssr: join(ROOT, "bench/lib/webkit-entry.ts"),
      outDir,
      emptyOutDir: true,
      target: "node20",
      rollupOptions: { output: { format: "es", entryFileNames: "[name].mjs" } },
    },
  });
  return import(pathToFileURL(join(outDir, "webkit-entry.mjs")).href);
}
