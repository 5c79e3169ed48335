import { useInsightPoller } from "../insights/useInsightPoller";

/** What the frame shows of the background insight poller: the unread count of the AI Feed badge. */
export function useFrameInsights(enabled: boolean): { unreadCount: number } {
  const { unreadCount } = useInsightPoller(enabled);
  return { unreadCount };
}
