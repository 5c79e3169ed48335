import { existsSync } from "node:fs";
import { BACKEND_BIN, DEPLOYMENT_PORT, portInUse, startBackend } from "./backend";

/**
 * One backend for the whole run, on the port the interface and host were built for, with a
 * fresh data directory. Tests create their own users, so they never depend on each other.
 */
export default async function globalSetup() {
  if (!existsSync(BACKEND_BIN)) {
    console.warn(`end-to-end: ${BACKEND_BIN} is not built; tests that need the backend will fail`);
    return;
  }
  if (await portInUse(DEPLOYMENT_PORT)) {
    throw new Error(
      `port ${DEPLOYMENT_PORT} is already in use (is 'make run' still running?); the end-to-end tests need it for their own backend`,
    );
  }
  const backend = await startBackend({ port: DEPLOYMENT_PORT });
  process.env.VELMORA_E2E_BACKEND_DATA = backend.dataDir;
  return async () => {
    await backend.stop();
  };
}
