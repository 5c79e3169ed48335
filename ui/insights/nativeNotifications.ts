/**
 * A notification on the user's desktop through the host's notification service. Only inside
 * the desktop host; in a plain browser both operations report false without touching any
 * notification interface. Neither ever throws: a failure is the answer false.
 */
import { isDesktopHost } from "../services/host/detect";

type NotificationModule = typeof import("../services/host/notification");

/** Loaded on first use, so the browser build never fetches it up front. */
let loaded: Promise<NotificationModule> | undefined;
function notificationModule(): Promise<NotificationModule> {
  loaded ??= import("../services/host/notification");
  return loaded;
}

export async function ensureNotificationPermission(): Promise<boolean> {
  if (!isDesktopHost()) return false;
  try {
    const host = await notificationModule();
    if (await host.isPermissionGranted()) return true;
    return (await host.requestPermission()) === "granted";
  } catch {
    return false;
  }
}

/** Hands the notification to the host and returns at once; delivery is not confirmed. */
export async function sendNativeNotification(title: string, body: string): Promise<boolean> {
  if (!isDesktopHost()) return false;
  try {
    if (!(await ensureNotificationPermission())) return false;
    const host = await notificationModule();
    host.sendNotification({ title, body });
    return true;
  } catch {
    return false;
  }
}

/** For tests: forget the loaded module. */
export function resetNotificationModule(): void {
  loaded = undefined;
}
