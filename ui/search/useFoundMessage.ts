import { useCallback, useEffect, useRef } from "react";

/** The message an address names (`?message=3`, its place in the conversation), or null. */
export function foundMessageIndex(search: string): number | null {
  const raw = new URLSearchParams(search).get("message");
  if (raw === null || !/^\d{1,6}$/.test(raw)) return null;
  return Number(raw);
}

export const foundMessageId = (index: number) => `message-${index}`;

/**
 * Scrolls to the message the address names once the conversation's messages are in, and tells
 * the screen to leave its scroll to the end alone until more messages arrive.
 */
export function useFoundMessage(conversationId: string | null, search: string, count: number) {
  const index = conversationId ? foundMessageIndex(search) : null;
  const scrolledAt = useRef<{ key: string; count: number } | null>(null);
  const key = `${conversationId}|${index}`;

  useEffect(() => {
    if (index === null || count <= index) return;
    if (scrolledAt.current?.key === key) return;
    const element = document.getElementById(foundMessageId(index))?.firstElementChild;
    if (!element) return;
    element.scrollIntoView?.({ block: "center" });
    scrolledAt.current = { key, count };
  }, [index, count, key]);

  const holdsScroll = useCallback(() => {
    if (index === null) return false;
    const done = scrolledAt.current;
    if (done && done.key === key) return done.count === count;
    return count <= index;
  }, [index, key, count]);

  return { index, holdsScroll };
}
