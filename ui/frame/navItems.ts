import {
  BookOpen,
  Database,
  FileText,
  History,
  MessageSquare,
  Newspaper,
  Plug,
  Settings,
  type LucideIcon,
} from "lucide-react";

export interface NavItem {
  path: string;
  label: string;
  icon: LucideIcon;
}

export const NAV_ITEMS: readonly NavItem[] = [
  { path: "/", label: "New Chat", icon: MessageSquare },
  { path: "/feed", label: "AI Feed", icon: Newspaper },
  { path: "/sessions", label: "History", icon: History },
  { path: "/data", label: "Data", icon: Database },
  { path: "/knowledge", label: "Knowledge", icon: BookOpen },
  { path: "/integrations", label: "Integrations", icon: Plug },
  { path: "/reports", label: "Reports", icon: FileText },
  { path: "/settings", label: "Settings", icon: Settings },
];

/** "/" is a fresh chat, so it lights up only on its own; the others also for deeper paths. */
export function isNavItemActive(itemPath: string, currentPath: string): boolean {
  if (itemPath === "/") return currentPath === "/";
  return currentPath === itemPath || currentPath.startsWith(`${itemPath}/`);
}

/** Badge text for an unread count, capped; null when there is nothing to show. */
export function badgeText(count: number, cap: number): string | null {
  if (!(count > 0)) return null;
  return count > cap ? `${cap}+` : String(count);
}
