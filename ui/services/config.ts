/**
 * Service settings, fixed when the interface is built (see config/deployment.json). The three
 * hosts are the same three the desktop host's HTTP allow-list admits.
 */
const deployment = __VELMORA_DEPLOYMENT__;

/** Base of every Velmora API path; the request layer re-exports it as `API_URL`. */
export const API_URL = `https://${deployment.apiHost}/api`;
export const BAAS_ENDPOINT = `https://${deployment.baasHost}/v1`;
export const BAAS_PROJECT_ID = deployment.projectId;
export const DATABASE_ID = deployment.databaseId;
export const PORTAL_URL = `https://${deployment.portalHost}`;
export const VERIFICATION_SITE_KEY = deployment.verificationSiteKey;
/** The marker word that the shell's user agent carries (used to tell the window from a browser). */
export const SHELL_MARKER = deployment.shellMarker;
export const DEFAULT_BOT_NAME = deployment.botName;
