import { useEffect, useRef, useState } from "react";
import { Outlet, useLocation, useNavigate } from "react-router";
import { accountWhileUnreachable, forgetOfflineAccount, rememberOfflineUser } from "../offline/frameSession";
import { OfflineBanner } from "../offline/OfflineBanner";
import { useOfflineFrame } from "../offline/useOfflineFrame";
import { CommandPalette } from "../search/CommandPalette";
import { appwriteAccount } from "../services/appwrite";
import { TOKEN_KEY, accountLabel, clearSignedInMarkers, markSignedIn, signOut } from "./session";
import { ShortcutKeys } from "../shortcuts/ShortcutKeys";
import { Sidebar } from "./Sidebar";
import { TopBar } from "./TopBar";
import { useFrameInsights } from "./useFrameInsights";

/** The signed-in window: navigation, usage meter and the active screen. */
export function AppFrame() {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const [confirmed, setConfirmed] = useState(false);
  const [account, setAccount] = useState<FrameAccount>({ label: "", email: "" });
  const [panelOpen, setPanelOpen] = useState(false);
  const { unreadCount } = useFrameInsights(confirmed);
  const offline = useOfflineFrame(confirmed);
  // The hash router hands out a new navigate with every path; the account check must not follow it.
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;

  // Once per start of the frame: later failures are the screens' business, not a sign-out.
  useEffect(() => {
    let mounted = true;
    appwriteAccount.get().then(
      (account) => {
        if (!mounted) return;
        markSignedIn(account.email);
        setAccount({ label: accountLabel(account), email: account.email });
        rememberOfflineUser({ userId: account.$id, label: accountLabel(account), email: account.email });
        setConfirmed(true);
      },
      (error: unknown) => {
        if (!mounted) return;
        // No answer at all: the service is away, and the account it last confirmed reads its saved copies.
        const known = accountWhileUnreachable(error);
        if (known) {
          setAccount({ label: known.label, email: known.email });
          setConfirmed(true);
          return;
        }
        forgetOfflineAccount();
        // The account vanished after the guard passed (expired or revoked session).
        clearSignedInMarkers([TOKEN_KEY]);
        navigateRef.current("/auth", { replace: true });
      },
    );
    return () => {
      mounted = false;
    };
  }, []);

  useEffect(() => {
    setPanelOpen(false);
  }, [pathname]);

  useEffect(() => {
    if (!panelOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setPanelOpen(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [panelOpen]);

  if (!confirmed) return null;
  return (
    <>
      <FrameLayout
        unreadCount={unreadCount}
        account={account}
        panelOpen={panelOpen}
        setPanelOpen={setPanelOpen}
        offline={offline}
        onSignOut={() => void signOut((path) => navigate(path))}
      />
      <ShortcutKeys />
      <CommandPalette />
    </>
  );
}

/** Who is signed in, as the sidebar's footer names them. */
export interface FrameAccount {
  label: string;
  email: string;
}

/** The layout alone, so it can be shown with any unread count. */
export function FrameLayout({
  unreadCount,
  account,
  panelOpen,
  setPanelOpen,
  offline,
  onSignOut,
}: {
  unreadCount: number;
  account?: FrameAccount;
  panelOpen: boolean;
  setPanelOpen: (open: boolean) => void;
  offline?: { offline: boolean; waiting: number };
  onSignOut: () => void;
}) {
  return (
    <div className="flex h-dvh overflow-hidden bg-canvas text-ink">
      <TopBar unreadCount={unreadCount} onOpenNavigation={() => setPanelOpen(true)} />
      {panelOpen && (
        <div
          data-testid="navigation-backdrop"
          aria-hidden
          onClick={() => setPanelOpen(false)}
          className="fixed inset-0 z-30 bg-black/40 md:hidden"
        />
      )}
      <Sidebar
        unreadCount={unreadCount}
        account={account}
        open={panelOpen}
        onClose={() => setPanelOpen(false)}
        onSignOut={onSignOut}
      />
      <main className="min-w-0 flex-1 overflow-y-auto pt-14 md:pt-0">
        <OfflineBanner offline={offline?.offline ?? false} waiting={offline?.waiting ?? 0} />
        <Outlet />
      </main>
    </div>
  );
}
