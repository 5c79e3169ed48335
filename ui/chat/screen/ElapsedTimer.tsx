import { useEffect, useState } from "react";

/** " · {s}s" since the turn started, refreshed every second; nothing without a start time. */
export function ElapsedTimer({ startedAt }: { startedAt: number | null }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (startedAt == null) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [startedAt]);
  if (startedAt == null) return null;
  const seconds = Math.max(0, Math.floor((now - startedAt) / 1000));
  return <span className="tabular-nums">{` · ${seconds}s`}</span>;
}
