/**
 * The frame's insight poller: once the frame has confirmed the account, it finds the user's
 * organisation and notification preferences, then polls that organisation's insights. It gives
 * the frame the unread count for the AI Feed badge.
 */
import { createElement, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { toast } from "sonner";
import { appwriteAccount } from "../services/appwrite";
import { organisationOf } from "../services/identity";
import { PollLoop } from "./pollLoop";
import { DEFAULT_NOTIFICATION_PREFERENCES, loadNotificationPreferences, type NotificationPreferences } from "./preferences";

export const INSIGHT_TOAST_DURATION_MS = 12_000;

export function useInsightPoller(enabled: boolean): { unreadCount: number; preferences: NotificationPreferences } {
  const navigate = useNavigate();
  const [unreadCount, setUnreadCount] = useState(0);
  const [state, setState] = useState<{ organisationId?: string; preferences: NotificationPreferences }>({
    preferences: DEFAULT_NOTIFICATION_PREFERENCES,
  });
  const preferencesRef = useRef(state.preferences);
  preferencesRef.current = state.preferences;
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  // Asked at most once for as long as the poller lives, whichever loop asks.
  const permission = useRef({ asked: false });

  useEffect(() => {
    if (!enabled) return;
    let stopped = false;
    (async () => {
      const account = await appwriteAccount.get();
      const organisationId = await organisationOf(account.$id);
      const preferences = await loadNotificationPreferences(account.$id, organisationId);
      if (!stopped) setState({ organisationId, preferences });
    })().catch(() => {
      // Stays idle with the default preferences.
    });
    return () => {
      stopped = true;
    };
  }, [enabled]);

  const { organisationId } = state;
  useEffect(() => {
    if (!enabled || !organisationId) return;
    const loop = new PollLoop({
      organisationId,
      preferences: () => preferencesRef.current,
      onUnread: setUnreadCount,
      permission: permission.current,
      toast: (title, body) =>
        toast(title, {
          description: createElement("span", { style: { whiteSpace: "pre-line" } }, body),
          duration: INSIGHT_TOAST_DURATION_MS,
          action: { label: "View", onClick: () => navigateRef.current("/feed") },
        }),
    });
    loop.start();
    return () => loop.stop();
  }, [enabled, organisationId]);

  return { unreadCount, preferences: state.preferences };
}

/** The poller under its own name. */
export const InsightPoller = useInsightPoller;
