/** The error message of a failed turn, with advice for the codes the user can act on. */
export function errorContent(message: string, code: string | undefined, portalUrl: string): string {
  if (code === "ABORTED") return "Stopped.";
  const account = `${portalUrl}/account`;
  const advice: Record<string, string> = {
    NETWORK:
      "The packaged application cannot reach the Velmora API. The API's CORS allow-list must include the desktop origin, or the API calls must be routed through the desktop shell's HTTP forwarding.",
    AI_CREDITS_EXHAUSTED: `Your AI credits are exhausted. [Upgrade your plan](${account}) to continue.`,
    AGENT_MODE_REQUIRES_UPGRADE: `Agent mode requires a paid plan. [Upgrade your plan](${account}) or switch to Chat mode to continue.`,
  };
  const extra = code ? advice[code] : undefined;
  return extra ? `**Error:** ${message}\n\n${extra}` : `**Error:** ${message}`;
}
