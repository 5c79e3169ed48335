import { appwriteAccount } from "./appwrite";
import { API_URL } from "./config";
import { serviceFetch } from "./transport";

export { API_URL };

/** A failed Velmora API call. `status` 0 means the service could not be reached. */
export class ApiError extends Error {
  readonly status: number;
  declare readonly code?: string;

  constructor(message: string, status: number, code?: string) {
    super(message);
    this.name = "ApiError";
    this.status = status;
    if (code !== undefined) this.code = code;
  }
}

export const NETWORK_ERROR_MESSAGE =
  "Cannot reach the Velmora API. Check your connection or the API CORS allowlist.";

/** A token is reused while it is younger than this. */
export const TOKEN_TTL_MS = 300_000;

type AuthHeader = Record<string, string>;

let tokenCache: { header: AuthHeader; at: number } | null = null;
// Bumped by clearAuthCache, so a token asked for before a sign-in or sign-out that lands after
// it is handed to its caller but never cached for the next user.
let cacheGeneration = 0;

/**
 * The `X-Appwrite-JWT` header of the signed-in user, cached for five minutes. When no token can
 * be had (nobody signed in, backend unreachable) the answer is an empty map: the service's 401
 * then says what is wrong.
 */
export async function getAuthHeader(forceRefresh = false): Promise<AuthHeader> {
  if (!forceRefresh && tokenCache && Date.now() - tokenCache.at < TOKEN_TTL_MS) return { ...tokenCache.header };
  const generation = cacheGeneration;
  try {
    const { jwt } = await appwriteAccount.createJWT();
    const header = { "X-Appwrite-JWT": jwt };
    if (generation === cacheGeneration) tokenCache = { header, at: Date.now() };
    return { ...header };
  } catch {
    return {};
  }
}

export function clearAuthCache(): void {
  tokenCache = null;
  cacheGeneration += 1;
}

function headerEntries(init: HeadersInit | undefined): [string, string][] {
  if (!init) return [];
  if (init instanceof Headers) return [...init.entries()];
  if (Array.isArray(init)) return init.map(([name, value]) => [name, value]);
  return Object.entries(init);
}

/** Later sources win; header names compare without regard to case, the winner's spelling stays. */
export function mergeHeaders(...sources: (HeadersInit | undefined)[]): Record<string, string> {
  const merged: Record<string, string> = {};
  for (const source of sources) {
    for (const [name, value] of headerEntries(source)) {
      for (const existing of Object.keys(merged)) {
        if (existing.toLowerCase() === name.toLowerCase()) delete merged[existing];
      }
      merged[name] = value;
    }
  }
  return merged;
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** An error body that cannot be read or parsed counts as none. */
async function readErrorBody(response: Response): Promise<unknown> {
  try {
    return parseJson(await response.text());
  } catch {
    return undefined;
  }
}

function errorFrom(body: unknown, status: number): ApiError {
  const doc = body && typeof body === "object" ? (body as Record<string, unknown>) : {};
  const text = (value: unknown) => (typeof value === "string" && value !== "" ? value : undefined);
  const message = text(doc.error) ?? text(doc.message) ?? `Request failed (${status})`;
  const code = typeof doc.code === "string" || typeof doc.code === "number" ? String(doc.code) : undefined;
  return new ApiError(message, status, code);
}

/**
 * One authenticated JSON call. Resolves to the parsed answer (null for 204, {} for a body that
 * is not JSON); every failure is an `ApiError`. A 401 is retried once with a new token.
 */
export async function apiRequest<T = unknown>(path: string, options: RequestInit = {}, isRetry = false): Promise<T> {
  const headers = mergeHeaders({ "Content-Type": "application/json" }, await getAuthHeader(isRetry), options.headers);
  let response: Response;
  try {
    response = await serviceFetch(API_URL + path, { ...options, credentials: "include", headers });
  } catch {
    throw new ApiError(NETWORK_ERROR_MESSAGE, 0, "NETWORK");
  }
  if (response.status === 401 && !isRetry) {
    clearAuthCache();
    return apiRequest<T>(path, options, true);
  }
  if (response.status < 200 || response.status > 299) throw errorFrom(await readErrorBody(response), response.status);
  if (response.status === 204) return null as T;
  let text: string;
  try {
    text = await response.text();
  } catch {
    // The connection broke while the answer was read: that is no answer, not an empty one.
    throw new ApiError(NETWORK_ERROR_MESSAGE, 0, "NETWORK");
  }
  const body = parseJson(text);
  return (body === undefined ? {} : body) as T;
}

export function apiGet<T = unknown>(path: string): Promise<T> {
  return apiRequest<T>(path, { method: "GET" });
}

function withBody(method: string, body: unknown): RequestInit {
  return body === undefined ? { method } : { method, body: JSON.stringify(body) };
}

export function apiPost<T = unknown>(path: string, body?: unknown): Promise<T> {
  return apiRequest<T>(path, withBody("POST", body));
}

export function apiPut<T = unknown>(path: string, body?: unknown): Promise<T> {
  return apiRequest<T>(path, withBody("PUT", body));
}

export function apiDelete<T = unknown>(path: string): Promise<T> {
  return apiRequest<T>(path, { method: "DELETE" });
}
