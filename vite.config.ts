/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

/** One deployment file feeds the interface build, the host build and the backend. */
const deploymentPath = resolve(process.env.VELMORA_DEPLOYMENT ?? "config/deployment.json");
const deployment = JSON.parse(readFileSync(deploymentPath, "utf8")) as Record<string, unknown>;

export default defineConfig({
  root: "ui",
  publicDir: "assets/public",
  base: "/",
  plugins: [react(), tailwindcss()],
  define: {
    __VELMORA_DEPLOYMENT__: JSON.stringify(deployment),
    __BUILD_TIME__: JSON.stringify(new Date().toISOString()),
  },
  build: {
    outDir: process.env.VELMORA_DIST_DIR ? resolve(process.env.VELMORA_DIST_DIR) : "../dist",
    emptyOutDir: true,
    // The host serves the files exactly as built; no inline data URLs for assets.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
    // The guest side of the host services ships as its own lazily loaded files, named as the
    // host's asset table expects: the bridge core "core-{hash}.js", each client "index-{hash}.js".
    rolldownOptions: {
      output: {
        codeSplitting: { groups: [{ name: "core", test: /ui[\\/]services[\\/]host[\\/]core\.ts$/ }] },
        chunkFileNames: (chunk) =>
          /ui[\\/]services[\\/]host[\\/](http|notification)[\\/]index\.ts$/.test(chunk.facadeModuleId ?? "")
            ? "assets/index-[hash].js"
            : "assets/[name]-[hash].js",
      },
    },
  },
  server: { port: 5173, strictPort: true },
  test: {
    root: ".",
    include: ["ui/**/*.test.{ts,tsx}", "scripts/**/*.test.{ts,mjs}"],
    environment: "jsdom",
    setupFiles: ["ui/tests/setup.ts"],
    restoreMocks: true,
    // A bound on a hung test, not a speed check: the lint-rule, fuzz and screen tests take a few
    // seconds on two busy cores, and the default 5 s failed them there while the same runs passed
    // on an idle machine.
    testTimeout: 30_000,
  },
});
