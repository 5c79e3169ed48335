import { CloudOff } from "lucide-react";

export const OFFLINE_TEXT =
  "Velmora cannot be reached. You are seeing what was saved on this computer; messages you send wait and go out when the service answers again.";

/** One line at the top of the window while the service is away; it goes when the service answers. */
export function OfflineBanner({ offline, waiting }: { offline: boolean; waiting: number }) {
  if (!offline) return null;
  return (
    <div
      role="status"
      data-testid="offline-banner"
      className="sticky top-0 z-20 flex items-center gap-2 border-b border-warn/30 bg-warn-soft px-4 py-2 text-sm text-ink"
    >
      <CloudOff aria-hidden className="size-4 shrink-0 text-warn" />
      <span>{OFFLINE_TEXT}</span>
      {waiting > 0 && (
        <span data-testid="offline-waiting" className="ml-auto shrink-0 text-xs text-muted">
          {waiting === 1 ? "1 message waiting" : `${waiting} messages waiting`}
        </span>
      )}
    </div>
  );
}
