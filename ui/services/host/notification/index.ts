/**
 * The guest side of the host's notification service: the three operations the interface
 * needs. The host installs a standard `Notification` object in the page; when it already
 * knows the user's decision, that answer is used without asking the host again.
 */
import { HostError, hasHostBridge, invoke } from "../core";

export interface NotificationOptions {
  title: string;
  body?: string;
}

function knownPermission(): NotificationPermission | undefined {
  const N = (globalThis as { Notification?: { permission?: NotificationPermission } }).Notification;
  const permission = N?.permission;
  return permission === "granted" || permission === "denied" ? permission : undefined;
}

export async function isPermissionGranted(): Promise<boolean> {
  const known = knownPermission();
  if (known) return known === "granted";
  return (await invoke<boolean>("notification.is_permission_granted")) === true;
}

/** The host's answer: "granted" when the user allows notifications. */
export async function requestPermission(): Promise<string> {
  return String(await invoke<string>("notification.request_permission"));
}

/** Hands the notification to the host; delivery is not awaited. Throws when there is no host. */
export function sendNotification(options: NotificationOptions | string): void {
  if (!hasHostBridge()) throw new HostError("The desktop host is not available", "notification.notify", "unavailable");
  const { title, body = "" } = typeof options === "string" ? { title: options } : options;
  void invoke("notification.notify", { title, body }).catch(() => {});
}
