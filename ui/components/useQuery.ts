import { useCallback, useEffect, useRef, useState, type DependencyList } from "react";

export interface QueryState<T> {
  data: T | undefined;
  error: unknown;
  loading: boolean;
  /** Loads again now; the answer of an older load that lands later is dropped. */
  reload: () => Promise<void>;
}

export interface QueryOptions {
  /** Loads again when one of these changes. */
  deps?: DependencyList;
  /** Loads again on this interval while mounted. */
  intervalMs?: number;
  /** While false nothing is loaded. */
  enabled?: boolean;
}

/**
 * One async read for a screen: loading flag, error, late answers dropped, optional polling.
 * `load` may resolve to undefined to keep what was shown (a background refresh with nothing to
 * say); a failure keeps the last data and sets `error`, which the next good answer clears.
 */
export function useQuery<T>(load: () => Promise<T | undefined>, options: QueryOptions = {}): QueryState<T> {
  const { deps = [], intervalMs, enabled = true } = options;
  const [data, setData] = useState<T | undefined>(undefined);
  const [error, setError] = useState<unknown>(undefined);
  const [loading, setLoading] = useState(enabled);
  const loadRef = useRef(load);
  loadRef.current = load;
  const generation = useRef(0);
  const mounted = useRef(true);

  const run = useCallback(async () => {
    const mine = ++generation.current;
    setLoading(true);
    try {
      const answer = await loadRef.current();
      if (!mounted.current || mine !== generation.current) return;
      if (answer !== undefined) setData(answer);
      setError(undefined);
    } catch (failure) {
      if (mounted.current && mine === generation.current) setError(failure);
    } finally {
      if (mounted.current && mine === generation.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    if (!enabled) {
      setLoading(false);
      return () => {
        generation.current += 1;
      };
    }
    void run();
    const timer = intervalMs ? setInterval(() => void run(), intervalMs) : undefined;
    return () => {
      generation.current += 1;
      if (timer) clearInterval(timer);
    };
    // The caller's deps decide when to load again.
  }, [enabled, intervalMs, run, ...deps]);

  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  return { data, error, loading, reload: run };
}
