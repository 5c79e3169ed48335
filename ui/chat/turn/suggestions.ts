export const DEFAULT_SUGGESTIONS = [
  "How many orders did we have last month?",
  "Summarise my data sources",
  "Create a report from my latest sales data",
  "What's our plan and billing status?",
  "Invite a team member by email",
];

/** Questions for the empty screen, from the workspace's own sources, else its description. */
export function buildSuggestions(sourceNames: string[], description?: unknown): string[] {
  const names = sourceNames.slice(0, 3).filter((n) => n);
  const [a, b] = names;
  if (a) {
    return [
      `Summarise ${a} and highlight what needs attention`,
      `What has changed recently in ${a}?`,
      b ? `Compare performance across ${a} and ${b}` : `Compare performance across ${a}`,
      `Create a concise report from my ${a} data`,
    ];
  }
  if (typeof description === "string" && description.trim()) {
    const d = description.trim().replace(/[.!?]+$/, "").slice(0, 90);
    return [
      "What should a business like mine monitor first?",
      `Help me connect the data systems that matter for ${d}`,
      "What can you tell me about the data I upload?",
      "Create a first business performance briefing",
    ];
  }
  return DEFAULT_SUGGESTIONS;
}

export const MAX_ATTACHMENT_BYTES = 20 * 1024 * 1024;

export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}
