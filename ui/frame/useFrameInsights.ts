/**
 * What the frame shows of the background insight poller. The poller belongs to the insights
 * module; until that module provides `InsightPoller`, there is nothing unread to count.
 */
export function useFrameInsights(_enabled: boolean): { unreadCount: number } {
  return { unreadCount: 0 };
}
