import { ExternalLink, Loader2, Newspaper, RefreshCw, Sparkles, TriangleAlert } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { Button, ScreenHeader, ScreenPage, failureText } from "../components";
import { CACHE_KEYS, readThrough } from "../offline/reads";
import { apiGet, apiPost } from "../services/api";
import { INSIGHTS_GENERATE_PATH, INSIGHTS_PATH, insightInvestigatePath } from "../services/contract";
import { PORTAL_URL } from "../services/config";
import { currentUserId, organisationOf } from "../services/identity";
import { useLinkedRecord } from "../search/useLinkedRecord";
import { feedCounts, filterInsights, sortInsights, type FeedFilter } from "./feedFormat";
import { InsightCard } from "./InsightCard";
import { insightsOf, type InsightRecord } from "./insightRecords";
import { markInsightsRead } from "./insightMarks";

const PORTAL_FEED_URL = `${PORTAL_URL}/ai-feed`;

/** The insights the service found in the organisation's data; opening it marks them read. */
export function AiFeedScreen() {
  const navigate = useNavigate();
  const [insights, setInsights] = useState<InsightRecord[]>([]);
  const [loading, setLoading] = useState(true);
  const [generating, setGenerating] = useState(false);
  const [error, setError] = useState("");
  const [filter, setFilter] = useState<FeedFilter>("open");
  const mounted = useRef(true);

  const load = useCallback(async () => {
    setLoading(true);
    setError("");
    try {
      // The feed stays readable while the service is away.
      const list = sortInsights(insightsOf(await readThrough(CACHE_KEYS.feed, () => apiGet<unknown>(INSIGHTS_PATH))));
      if (!mounted.current) return;
      setInsights(list);
      try {
        const organisationId = await organisationOf(await currentUserId());
        if (organisationId) markInsightsRead(organisationId, list);
      } catch {
        // Marking read is background work.
      }
    } catch (failure) {
      if (mounted.current) setError(failureText(failure, "Could not load the AI Feed"));
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void load();
    return () => {
      mounted.current = false;
    };
  }, [load]);

  const generate = async () => {
    setGenerating(true);
    setError("");
    try {
      await apiPost(INSIGHTS_GENERATE_PATH, {});
      await load();
    } catch (failure) {
      if (mounted.current) setError(failureText(failure, "Could not generate new insights"));
    } finally {
      if (mounted.current) setGenerating(false);
    }
  };

  const investigate = async (insight: InsightRecord) => {
    setError("");
    try {
      const answer = await apiPost<{ conversationId?: string; prompt?: string }>(insightInvestigatePath(insight.$id ?? ""), {});
      navigate(`/c/${answer?.conversationId ?? ""}?q=${encodeURIComponent(answer?.prompt ?? "")}&from=feed`);
    } catch (failure) {
      if (mounted.current) setError(failureText(failure, "Could not start the investigation"));
    }
  };

  // A search hit opens the feed at its insight, under the tab that holds it.
  const [linked, setLinked] = useState<string | null>(null);
  useLinkedRecord(
    "insight",
    !loading,
    (id) => {
      const found = insights.find((insight) => insight.$id === id);
      if (!found) return false;
      setLinked(id);
      if (filterInsights([found], filter).length === 0) setFilter("all");
      return true;
    },
    () => {
      if (!error) setError("That insight could not be found. It may have been removed.");
    },
  );

  const counts = feedCounts(insights);
  const shown = filterInsights(insights, filter);
  const tabs: { id: FeedFilter; label: string }[] = [
    { id: "open", label: `Open (${counts.open})` },
    { id: "all", label: `All (${counts.total})` },
    { id: "closed", label: `Closed (${counts.closed})` },
  ];
  const tiles = [
    { label: "Open", value: counts.open },
    { label: "High severity", value: counts.high },
    { label: "Resolved / dismissed", value: counts.closed },
    { label: "All insights", value: counts.total },
  ];

  return (
    <ScreenPage testId="ai-feed-screen">
      <ScreenHeader
        icon={Newspaper}
        title="AI Feed"
        subtitle="Proactive insights from your live workspace. Investigate any insight with the agent."
        actions={
          <>
            <Button
              variant="primary"
              icon={Sparkles}
              busy={generating}
              disabled={loading}
              title="Run a server-side feed generation now"
              onClick={() => void generate()}
            >
              {generating ? "Generating..." : "Generate"}
            </Button>
            <Button icon={RefreshCw} disabled={loading} onClick={() => void load()} className={loading ? "[&>svg]:animate-spin" : ""}>
              Refresh
            </Button>
            <a
              href={PORTAL_FEED_URL}
              target="_blank"
              rel="noopener noreferrer"
              className="inline-flex items-center gap-2 rounded-lg border border-line bg-surface px-3 py-2 text-sm font-medium text-ink hover:bg-surface-2"
            >
              <ExternalLink aria-hidden className="size-4" />
              Portal feed
            </a>
          </>
        }
      />
      {error && (
        <p role="alert" className="flex items-center gap-2 rounded-lg border border-warn/40 bg-warn-soft px-3 py-2 text-sm text-ink">
          <TriangleAlert aria-hidden className="size-4 text-warn" />
          {error}
        </p>
      )}
      {!error && (
        <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
          {tiles.map((tile) => (
            <div key={tile.label} data-testid="feed-tile" className="rounded-xl border border-line bg-surface p-3">
              <div className="text-xs text-muted">{tile.label}</div>
              <div className="text-xl font-semibold text-ink">{tile.value}</div>
            </div>
          ))}
        </div>
      )}
      <div role="tablist" className="flex gap-4 border-b border-line text-sm">
        {tabs.map((tab) => (
          <button
            key={tab.id}
            type="button"
            role="tab"
            aria-selected={filter === tab.id}
            onClick={() => setFilter(tab.id)}
            className={`-mb-px border-b-2 px-1 pb-2 ${filter === tab.id ? "border-accent text-ink" : "border-transparent text-muted hover:text-ink"}`}
          >
            {tab.label}
          </button>
        ))}
      </div>
      {loading && insights.length === 0 && (
        <div className="flex items-center gap-2 text-sm text-muted">
          <Loader2 aria-hidden className="size-4 animate-spin" />
          Loading insights...
        </div>
      )}
      {!loading && !error && shown.length === 0 && (
        <div className="flex flex-col items-center gap-2 rounded-xl border border-dashed border-line p-8 text-center">
          <Sparkles aria-hidden className="size-6 text-accent" />
          <h2 className="font-semibold text-ink">{filter === "closed" ? "No closed insights yet" : "No insights yet"}</h2>
          {filter === "closed" ? (
            <p className="text-sm text-muted">Insights you resolve or dismiss will appear here.</p>
          ) : (
            <>
              <p className="text-sm text-muted">
                The AI Feed is built from your connected data sources. Click Generate to create insights now, or wait for
                the daily server-side refresh.
              </p>
              <a href={PORTAL_FEED_URL} target="_blank" rel="noopener noreferrer" className="text-sm text-accent hover:underline">
                Open the portal AI Feed
              </a>
            </>
          )}
        </div>
      )}
      <div className="flex flex-col gap-3">
        {shown.map((insight, i) => (
          <InsightCard
            key={insight.$id ?? `${insight.title}-${i}`}
            insight={insight}
            linked={linked !== null && insight.$id === linked}
            onInvestigate={() => void investigate(insight)}
          />
        ))}
      </div>
    </ScreenPage>
  );
}
