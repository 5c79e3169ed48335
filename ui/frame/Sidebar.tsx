import { CircleUserRound, CreditCard, ExternalLink, LogOut, X } from "lucide-react";
import { Link, useLocation } from "react-router";
import { PORTAL_URL } from "../services/config";
import { UsageMeter } from "../reports/UsageMeter";
import type { FrameAccount } from "./AppFrame";
import { NAV_ITEMS, badgeText, isNavItemActive } from "./navItems";

function buildStamp(): string {
  const built = new Date(__BUILD_TIME__);
  return Number.isNaN(built.getTime()) ? __BUILD_TIME__ : built.toLocaleString();
}

/** The navigation column: permanent on wide windows, a sliding panel on narrow ones. */
export function Sidebar({
  unreadCount,
  account,
  open,
  onClose,
  onSignOut,
}: {
  unreadCount: number;
  account?: FrameAccount;
  open: boolean;
  onClose: () => void;
  onSignOut: () => void;
}) {
  const { pathname } = useLocation();
  const feedBadge = badgeText(unreadCount, 99);
  return (
    <aside
      aria-label="Sidebar"
      data-open={open}
      className={`fixed inset-y-0 left-0 z-40 flex w-72 max-w-[85%] flex-col border-r border-line bg-surface transition-[transform,visibility] duration-200 ease-out md:static md:z-auto md:w-64 md:max-w-none md:visible md:translate-x-0 md:shadow-none md:transition-none ${
        open ? "visible translate-x-0 shadow-xl" : "invisible -translate-x-full"
      }`}
    >
      <div className="flex h-14 shrink-0 items-center gap-2.5 px-4">
        <img src="/logo.png" alt="Velmora Agent" className="size-7 rounded-md" />
        <span className="text-[15px] font-semibold tracking-tight text-ink">Velmora Agent</span>
        <button
          type="button"
          onClick={onClose}
          aria-label="Close navigation"
          className="ml-auto rounded-md p-1.5 text-muted hover:bg-surface-2 hover:text-ink md:hidden"
        >
          <X aria-hidden className="size-4" />
        </button>
      </div>

      <div className="hidden px-3 pb-2 md:block">
        <UsageMeter />
      </div>

      <nav aria-label="Main" className="min-h-0 flex-1 overflow-y-auto px-3 py-2">
        <ul className="space-y-0.5">
          {NAV_ITEMS.map(({ path, label, icon: Icon }) => {
            const active = isNavItemActive(path, pathname);
            return (
              <li key={path}>
                <Link
                  to={path}
                  onClick={onClose}
                  aria-current={active ? "page" : undefined}
                  className={`flex items-center gap-2.5 rounded-md px-2.5 py-2 text-sm transition-colors ${
                    active
                      ? "bg-accent-soft font-medium text-accent"
                      : "text-muted hover:bg-surface-2 hover:text-ink"
                  }`}
                >
                  <Icon aria-hidden className="size-4 shrink-0" />
                  <span className="flex-1 truncate">{label}</span>
                  {path === "/feed" && feedBadge && (
                    <span
                      data-testid="feed-badge"
                      className="min-w-5 rounded-full bg-danger px-1.5 text-center text-[11px] font-semibold leading-5 text-white"
                    >
                      {feedBadge}
                    </span>
                  )}
                </Link>
              </li>
            );
          })}
        </ul>
      </nav>

      <div className="shrink-0 space-y-0.5 border-t border-line px-3 py-3">
        {account?.label && (
          <p data-testid="account-name" title={account.email} className="flex items-center gap-2.5 px-2.5 py-2 text-sm font-medium text-ink">
            <CircleUserRound aria-hidden className="size-4 shrink-0 text-muted" />
            <span className="min-w-0 flex-1 truncate">{account.label}</span>
          </p>
        )}
        <a
          href={`${PORTAL_URL}/account`}
          target="_blank"
          rel="noopener noreferrer"
          className="flex items-center gap-2.5 rounded-md px-2.5 py-2 text-sm text-muted transition-colors hover:bg-surface-2 hover:text-ink"
        >
          <CreditCard aria-hidden className="size-4 shrink-0" />
          <span className="flex-1">Plans &amp; billing</span>
          <ExternalLink aria-hidden className="size-3.5 shrink-0 opacity-70" />
        </a>
        <button
          type="button"
          onClick={onSignOut}
          className="flex w-full items-center gap-2.5 rounded-md px-2.5 py-2 text-left text-sm text-muted transition-colors hover:bg-surface-2 hover:text-ink"
        >
          <LogOut aria-hidden className="size-4 shrink-0" />
          Sign out
        </button>
        <p title="Frontend build time" className="px-2.5 pt-2 text-[11px] text-muted/80">
          Build: {buildStamp()}
        </p>
      </div>
    </aside>
  );
}
