import { useCallback, useEffect, useRef, useState } from "react";
import type { ReportsApi } from "./reportsApi";
import type { ReportRecord } from "./reportMarkdown";

const messageOf = (error: unknown, fallback: string) =>
  error instanceof Error && error.message ? error.message : fallback;

export function useReports(api: ReportsApi, confirm: (message: string) => boolean) {
  const [reports, setReports] = useState<ReportRecord[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [viewing, setViewing] = useState<ReportRecord | null>(null);
  const [deletingId, setDeletingId] = useState<string | null>(null);
  const mounted = useRef(true);

  const load = useCallback(async () => {
    setLoading(true);
    setError("");
    try {
      const list = await api.loadReports();
      if (mounted.current) setReports(list);
    } catch (e) {
      if (mounted.current) setError(messageOf(e, "Failed to load reports"));
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, [api]);

  useEffect(() => {
    mounted.current = true;
    void load();
    return () => {
      mounted.current = false;
    };
  }, [load]);

  const remove = async (report: ReportRecord) => {
    if (!confirm(`Delete \u201c${report.title}\u201d? This cannot be undone.`)) return;
    setDeletingId(report.id);
    setError("");
    try {
      await api.deleteReport(report);
      if (!mounted.current) return;
      const same = (r: ReportRecord) => r.id === report.id && r.legacy === report.legacy;
      setReports((list) => list.filter((r) => !same(r)));
      setViewing((v) => (v && same(v) ? null : v));
    } catch (e) {
      if (mounted.current) setError(messageOf(e, "Failed to delete the report"));
    } finally {
      if (mounted.current) setDeletingId(null);
    }
  };

  return { reports, loading, error, viewing, setViewing, deletingId, load, remove, setError };
}
