import { ApiError } from "../services/api";
import { CONVERSATIONS_PATH } from "../services/contract";

export interface ConnectionResult {
  ok: boolean;
  text: string;
  at: string;
}

export const NETWORK_FAILURE_TEXT =
  "Network or CORS failure: the Velmora API could not be reached. In a packaged build, add the desktop origin to the API's CORS allow-list or route the requests through the desktop shell's HTTP forwarding service.";

export async function testApiConnection(
  apiGet: (path: string) => Promise<unknown>,
  now: () => Date = () => new Date(),
): Promise<ConnectionResult> {
  let ok = false;
  let text: string;
  try {
    await apiGet(CONVERSATIONS_PATH);
    ok = true;
    text = "API reachable and authenticated. Chat, integrations and reports can use it.";
  } catch (e) {
    if (e instanceof ApiError) text = e.status === 0 ? NETWORK_FAILURE_TEXT : `${e.status}: ${e.message}`;
    else text = e instanceof Error && e.message ? e.message : "Unknown error";
  }
  return { ok, text, at: now().toLocaleTimeString() };
}
