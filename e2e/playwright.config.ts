import { defineConfig } from "@playwright/test";
import { availableParallelism } from "node:os";
import { chromiumPath } from "./helpers/chromium";

/**
 * Two projects: "browser" drives the built interface as a web page in Debian's Chromium,
 * "desktop" drives the real velmora-agent window through WebKitWebDriver (run under Xvfb).
 * Both talk to one freshly started local backend on the port the build was configured for.
 */
export default defineConfig({
  testDir: ".",
  testMatch: "**/*.e2e.ts",
  globalSetup: "./helpers/global-setup.ts",
  timeout: 60_000,
  expect: { timeout: 10_000 },
  retries: 0,
  // Half the cores this process may use (it respects CPU affinity), at most four: the pages, the
  // backend and the host share the machine, and a starved page makes timing checks meaningless.
  workers: Math.max(1, Math.min(4, Math.floor(availableParallelism() / 2))),
  reporter: [["list"]],
  outputDir: "../test-results",
  use: {
    ignoreHTTPSErrors: true,
    launchOptions: {
      executablePath: chromiumPath(),
      args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync"],
    },
    trace: "off",
  },
  projects: [
    { name: "browser", testDir: "./browser" },
    { name: "desktop", testDir: "./desktop", fullyParallel: false },
  ],
});
