import { existsSync } from "node:fs";
import { BACKEND_BIN, DEPLOYMENT_PORT, DIST_DIR, portInUse, startBackend } from "./backend";
import { serveStatic } from "./static-server";

/**
 * One backend for the whole run, on the port the interface and host were built for, with a
 * fresh data directory, and the built interface served as a web page. Tests create their own
 * users, so they never depend on each other.
 */
export default async function globalSetup() {
  const page = await serveStatic(DIST_DIR);
  process.env.VELMORA_E2E_APP_URL = page.url;

  let stopBackend = async () => {};
  if (!existsSync(BACKEND_BIN)) {
    console.warn(`end-to-end: ${BACKEND_BIN} is not built; tests that need the backend will fail`);
  } else {
    if (await portInUse(DEPLOYMENT_PORT)) {
      throw new Error(
        `port ${DEPLOYMENT_PORT} is already in use (is 'make run' still running?); the end-to-end tests need it for their own backend`,
      );
    }
    const backend = await startBackend({
      port: DEPLOYMENT_PORT,
      allowOrigins: [page.url, page.url.replace("127.0.0.1", "localhost")],
    });
    process.env.VELMORA_E2E_BACKEND_DATA = backend.dataDir;
    stopBackend = () => backend.stop();
  }
  return async () => {
    await stopBackend();
    await new Promise<void>((r) => page.server.close(() => r()));
  };
}
