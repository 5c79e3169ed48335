/** The agent's settings as the Settings screen edits them, and the rules of their fields. */
export interface AgentPreferences {
  defaultMode: "agent" | "chat";
  [member: string]: unknown;
}
export interface AgentSettings {
  maxIterations: number;
}

export const DEFAULT_AGENT_PREFERENCES: AgentPreferences = { defaultMode: "agent" };
export const DEFAULT_AGENT_SETTINGS: AgentSettings = { maxIterations: 6 };

/** What is typed into the step field: not a number, empty or 0 becomes 1 at once. */
export function stepFieldValue(typed: string): number {
  const n = Number(typed);
  return typed.trim() === "" || !Number.isFinite(n) || n === 0 ? 1 : n;
}

/** The stored step limit: 6 when missing or 0, rounded, held within 1 to 12. */
export function clampSteps(value: unknown): number {
  const n = Number(value);
  if (value == null || !Number.isFinite(n) || n === 0) return 6;
  return Math.min(12, Math.max(1, Math.round(n)));
}

/** Only JSON false turns the daily feed off; the text "false" does not. */
export const feedEnabled = (stored: unknown): boolean => stored !== false;

/** "••••" and the key's last four characters; the whole key never reaches the screen. */
export function maskKey(key: string | undefined | null): string {
  if (!key) return "—";
  return `••••${key.slice(-4)}`;
}
