/** Where a conversation was started, as the badge after its name. */
export interface SourceBadge {
  label: string;
  className: string;
}

const pill = (hue: string) => {
  const styles: Record<string, string> = {
    blue: "bg-blue-50 text-blue-700 border-blue-200 dark:bg-blue-950 dark:text-blue-200 dark:border-blue-800",
    emerald:
      "bg-emerald-50 text-emerald-700 border-emerald-200 dark:bg-emerald-950 dark:text-emerald-200 dark:border-emerald-800",
    violet: "bg-violet-50 text-violet-700 border-violet-200 dark:bg-violet-950 dark:text-violet-200 dark:border-violet-800",
    amber: "bg-amber-50 text-amber-700 border-amber-200 dark:bg-amber-950 dark:text-amber-200 dark:border-amber-800",
    cyan: "bg-cyan-50 text-cyan-700 border-cyan-200 dark:bg-cyan-950 dark:text-cyan-200 dark:border-cyan-800",
    pink: "bg-pink-50 text-pink-700 border-pink-200 dark:bg-pink-950 dark:text-pink-200 dark:border-pink-800",
  };
  return styles[hue];
};

export const SOURCE_BADGES: Record<string, SourceBadge> = {
  chat: { label: "Portal", className: pill("blue") },
  "velmora-agent": { label: "Agent", className: pill("emerald") },
  investigation: { label: "Investigation", className: pill("violet") },
  feed: { label: "AI Feed", className: pill("amber") },
  data: { label: "Data", className: pill("cyan") },
  insights: { label: "Insights", className: pill("pink") },
};

export function sourceBadge(source: string | undefined): SourceBadge | undefined {
  return source && Object.hasOwn(SOURCE_BADGES, source) ? SOURCE_BADGES[source] : undefined;
}
