import { Account, Client, Databases } from "appwrite";
import { BAAS_ENDPOINT, BAAS_PROJECT_ID } from "./config";

export { ID, Query } from "appwrite";

const retryAfter = new WeakMap<object, number>();

/** Seconds from a Retry-After value: a count of seconds or an HTTP date; undefined when unreadable. */
export function parseRetryAfter(value: string | null, now = Date.now()): number | undefined {
  if (!value) return undefined;
  const text = value.trim();
  if (/^\d+$/.test(text)) return Number(text);
  const at = Date.parse(text);
  return Number.isNaN(at) ? undefined : Math.max(0, Math.ceil((at - now) / 1000));
}

/** How long a refused call said to wait, when its answer carried a readable Retry-After. */
export function retryAfterSeconds(error: unknown): number | undefined {
  return error && typeof error === "object" ? retryAfter.get(error) : undefined;
}

/**
 * The SDK drops the headers of a failed answer. It calls `fetch` synchronously as the first step
 * of `call`, so for that moment a wrapper sees the response, and the wait it names is attached
 * to the error that `call` then throws. Should a later SDK fetch differently, nothing breaks:
 * the error merely carries no wait.
 */
class VelmoraClient extends Client {
  override call(...args: Parameters<Client["call"]>): ReturnType<Client["call"]> {
    const original = globalThis.fetch;
    let seconds: number | undefined;
    globalThis.fetch = (input, init) =>
      original(input, init).then((response) => {
        if (response.status === 429) seconds = parseRetryAfter(response.headers.get("Retry-After"));
        return response;
      });
    let pending: ReturnType<Client["call"]>;
    try {
      pending = super.call(...args);
    } finally {
      globalThis.fetch = original;
    }
    return pending.catch((error: unknown) => {
      if (seconds !== undefined && error && typeof error === "object") retryAfter.set(error, seconds);
      throw error;
    });
  }
}

/**
 * The one Appwrite client of the interface. The window's origin is not the backend's site, so
 * cookies of the backend would not stick: `X-Fallback-Cookies: 1` asks the backend to return the
 * session in a response header, which the SDK keeps in local storage ("cookieFallback") and
 * sends back on every request (replacing this default value once a session exists).
 */
export const appwriteClient = new VelmoraClient().setEndpoint(BAAS_ENDPOINT).setProject(BAAS_PROJECT_ID);
appwriteClient.headers["X-Fallback-Cookies"] = "1";

export const appwriteAccount = new Account(appwriteClient);
export const appwriteDatabases = new Databases(appwriteClient);
