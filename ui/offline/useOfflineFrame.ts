import { useEffect, useState, useSyncExternalStore } from "react";
import { listen } from "./events";
import { offlineUserId } from "./offlineUser";
import { offlineRuntime } from "./runtime";

/**
 * The frame's part of working offline, while it is shown: whether the service is away, how many
 * messages wait, and the sending of the queue (loaded as its own chunk with the chat's stream
 * client, which the first screen does not need).
 */
export function useOfflineFrame(enabled: boolean): { offline: boolean; waiting: number } {
  const { monitor, queue } = offlineRuntime();
  const offline = useSyncExternalStore(
    (notify) => monitor.subscribe(notify),
    () => monitor.offline,
  );
  const [waiting, setWaiting] = useState(0);

  useEffect(() => {
    if (!enabled) return;
    let stop: (() => void) | null = null;
    let live = true;
    void import("./sync").then(
      (sync) => {
        if (live) stop = sync.startOfflineSync();
      },
      () => undefined,
    );
    return () => {
      live = false;
      stop?.();
    };
  }, [enabled]);

  useEffect(() => {
    if (!enabled || !queue) return;
    let live = true;
    const count = () =>
      void queue.list(offlineUserId()).then(
        (list) => live && setWaiting(list.length),
        () => undefined,
      );
    count();
    const stopNews = listen(count);
    const stopMonitor = monitor.subscribe(count);
    return () => {
      live = false;
      stopNews();
      stopMonitor();
    };
  }, [enabled, monitor, queue]);

  return { offline, waiting };
}
