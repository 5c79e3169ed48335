/** A question the agent asks in the middle of or at the end of a turn. */
export interface PendingInteraction {
  kind: "choice" | "approval" | "text" | "integration_setup";
  question: string;
  options: string[];
  integration?: unknown;
}

export const MAX_INTERACTION_OPTIONS = 8;

/** Normalises an interaction from an event, a completion or a stored answer. */
export function normaliseInteraction(payload: unknown): PendingInteraction {
  const p = (payload && typeof payload === "object" ? payload : {}) as Record<string, unknown>;
  const kind = p.kind === "integration_setup" || p.kind === "approval" || p.kind === "text" ? p.kind : "choice";
  const question = p.question == null ? "" : String(p.question);
  const interaction: PendingInteraction = {
    kind,
    question: question || "What would you like me to do next?",
    options: Array.isArray(p.options) ? p.options.slice(0, MAX_INTERACTION_OPTIONS).map((o) => String(o)) : [],
  };
  if (p.integration !== undefined) interaction.integration = p.integration;
  return interaction;
}
