/**
 * Display refreshes for a streaming answer: each on an animation frame, and at most one per
 * `intervalMs`. Every refresh lays out and paints the growing answer again, so refreshing on
 * every frame would keep the main thread busy for most of a fast stream; a few refreshes a
 * second still read as continuous text.
 *
 * With `adapt`, the spacing grows on a machine where a refresh takes long, so that refreshing
 * takes at most about `share` of the time, up to `maxMs` between refreshes (the text must still
 * be seen to stream). What a refresh takes is measured from its start to the end of the frame
 * it is drawn in: a task queued from the frame's callback runs once the frame has been drawn.
 */
export interface Adapt {
  share: number;
  maxMs: number;
}

/**
 * A streaming answer is drawn again at most every 100 ms. Where a refresh takes long (a slow or
 * busy machine), refreshes are spaced so that drawing the stream takes about a quarter of the
 * time, but never fewer than 8 a second.
 */
export const STREAM_REFRESH = { intervalMs: 100, adapt: { share: 0.25, maxMs: 125 } };

/** How much of each new measurement goes into the running estimate of a refresh's time. */
const WEIGHT = 0.3;

export function spacedFrames(intervalMs: number, now: () => number = () => performance.now(), adapt?: Adapt) {
  let last = -Infinity;
  let next = 1;
  let spacing = intervalMs;
  let cost: number | null = null;
  const pending = new Map<number, { timer?: ReturnType<typeof setTimeout>; frame?: number }>();

  function measure(started: number) {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      const took = now() - started;
      cost = cost === null ? took : cost + WEIGHT * (took - cost);
      spacing = Math.min(adapt!.maxMs, Math.max(intervalMs, cost / adapt!.share));
    };
    channel.port2.postMessage(null);
  }

  function onFrame(handle: number, callback: () => void) {
    const entry = pending.get(handle) ?? {};
    pending.set(handle, entry);
    entry.timer = undefined;
    entry.frame = requestAnimationFrame(() => {
      pending.delete(handle);
      last = now();
      callback();
      if (adapt) measure(last);
    });
  }

  return {
    requestFrame(callback: () => void): number {
      const handle = next++;
      const wait = last + spacing - now();
      if (wait <= 0) onFrame(handle, callback);
      else pending.set(handle, { timer: setTimeout(() => onFrame(handle, callback), wait) });
      return handle;
    },
    cancelFrame(handle: number): void {
      const entry = pending.get(handle);
      if (!entry) return;
      if (entry.timer !== undefined) clearTimeout(entry.timer);
      if (entry.frame !== undefined) cancelAnimationFrame(entry.frame);
      pending.delete(handle);
    },
    /** The spacing now in use (ms). */
    spacingMs: () => spacing,
  };
}
