/**
 * Display refreshes for a streaming answer: each on an animation frame, and at most one per
 * `intervalMs`. Every refresh lays out and paints the growing answer again, so refreshing on
 * every frame would keep the main thread busy for most of a fast stream; a few refreshes a
 * second still read as continuous text.
 */
export function spacedFrames(intervalMs: number, now: () => number = () => performance.now()) {
  let last = -Infinity;
  let next = 1;
  const pending = new Map<number, { timer?: ReturnType<typeof setTimeout>; frame?: number }>();

  function onFrame(handle: number, callback: () => void) {
    const entry = pending.get(handle) ?? {};
    pending.set(handle, entry);
    entry.timer = undefined;
    entry.frame = requestAnimationFrame(() => {
      pending.delete(handle);
      last = now();
      callback();
    });
  }

  return {
    requestFrame(callback: () => void): number {
      const handle = next++;
      const wait = last + intervalMs - now();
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
  };
}
