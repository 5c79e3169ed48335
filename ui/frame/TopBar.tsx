import { Bell, Menu } from "lucide-react";
import { useNavigate } from "react-router";
import { UsageMeter } from "../reports/UsageMeter";
import { badgeText } from "./navItems";

/** The bar that stands in for the sidebar on narrow windows. */
export function TopBar({ unreadCount, onOpenNavigation }: { unreadCount: number; onOpenNavigation: () => void }) {
  const navigate = useNavigate();
  const badge = badgeText(unreadCount, 9);
  return (
    <header className="fixed inset-x-0 top-0 z-30 flex h-14 items-center gap-2 border-b border-line bg-surface/95 px-3 backdrop-blur md:hidden">
      <button
        type="button"
        onClick={onOpenNavigation}
        aria-label="Open navigation"
        className="rounded-md p-2 text-muted hover:bg-surface-2 hover:text-ink"
      >
        <Menu aria-hidden className="size-5" />
      </button>
      <img src="/logo.png" alt="" className="size-6 rounded-md" />
      <span className="truncate text-[15px] font-semibold tracking-tight text-ink">Velmora Agent</span>
      <div className="ml-auto flex items-center gap-1.5">
        <button
          type="button"
          onClick={() => navigate("/feed")}
          aria-label={unreadCount > 0 ? `${unreadCount} unread insights` : "AI Feed"}
          className="relative rounded-md p-2 text-muted hover:bg-surface-2 hover:text-ink"
        >
          <Bell aria-hidden className="size-5" />
          {badge && (
            <span
              data-testid="bell-badge"
              className="absolute right-0.5 top-0.5 min-w-4 rounded-full bg-danger px-1 text-center text-[10px] font-semibold leading-4 text-white"
            >
              {badge}
            </span>
          )}
        </button>
        <UsageMeter compact />
      </div>
    </header>
  );
}
