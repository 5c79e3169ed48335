import { Account, Client, Databases } from "appwrite";
import { BAAS_ENDPOINT, BAAS_PROJECT_ID } from "./config";

export { ID, Query } from "appwrite";

/**
 * The one Appwrite client of the interface. The window's origin is not the backend's site, so
 * cookies of the backend would not stick: `X-Fallback-Cookies: 1` asks the backend to return the
 * session in a response header, which the SDK keeps in local storage ("cookieFallback") and
 * sends back on every request (replacing this default value once a session exists).
 */
export const appwriteClient = new Client().setEndpoint(BAAS_ENDPOINT).setProject(BAAS_PROJECT_ID);
appwriteClient.headers["X-Fallback-Cookies"] = "1";

export const appwriteAccount = new Account(appwriteClient);
export const appwriteDatabases = new Databases(appwriteClient);
