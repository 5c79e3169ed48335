import { Clock, MessageSquare, Plug, Plus, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { Button, confirmDestroy, failureText, MessageLine, ScreenHeader, ScreenPage } from "../../components";
import type { IntegrationRecord } from "../import/types";
import { IntegrationCard, type CardAction } from "./IntegrationCard";
import { IntegrationEditor } from "./IntegrationEditor";
import {
  applyFetch,
  applyKnowledgeSync,
  CONNECT_QUESTION,
  newIntegrationRecord,
  placeRecord,
  savedRecord,
  testResultText,
  type ActionResult,
} from "./integrationRules";
import {
  readScreenRegistry,
  recordAudit,
  screenIds,
  syncIntegration,
  syncIntegrationKnowledge,
  testIntegration,
  writeScreenRegistry,
  type ScreenIds,
} from "./integrationsApi";
import { createRegistryQueue } from "./registryQueue";

const FALLBACKS: Record<CardAction, string> = {
  test: "Connection test failed",
  fetch: "Integration sync failed",
  sync: "Sync failed",
};

/** "/integrations": the outside systems the service's sync jobs fetch from. */
export function IntegrationsScreen() {
  const navigate = useNavigate();
  const ids = useRef<ScreenIds | null>(null);
  const [queue] = useState(() =>
    createRegistryQueue({
      read: () => (ids.current ? readScreenRegistry(ids.current) : Promise.reject(new Error("Not signed in"))),
      write: (list) => writeScreenRegistry(ids.current ?? { userId: "" }, list),
    }),
  );
  const [records, setRecords] = useState<IntegrationRecord[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);
  const [editing, setEditing] = useState<IntegrationRecord | null>(null);
  const [running, setRunning] = useState<Map<string, CardAction | "change">>(new Map());
  const [result, setResult] = useState<(ActionResult & { integrationId: string }) | null>(null);

  const mark = (id: string, action: CardAction | "change" | null) =>
    setRunning((current) => {
      const next = new Map(current);
      if (action) next.set(id, action);
      else next.delete(id);
      return next;
    });

  const load = useCallback(async () => {
    setLoading(true);
    setError("");
    try {
      try {
        ids.current = await screenIds();
      } catch (failure) {
        queue.invalidate();
        throw failure;
      }
      setRecords(await queue.load());
    } catch (failure) {
      setError(failureText(failure, "Failed to load integrations"));
    } finally {
      setLoading(false);
    }
  }, [queue]);

  useEffect(() => {
    void load();
  }, [load]);

  async function save() {
    if (!editing) return;
    if (!(editing.name ?? "").trim()) {
      setError("Give the integration a name before saving.");
      return;
    }
    setSaving(true);
    setError("");
    const record = savedRecord(editing);
    try {
      let replaced = false;
      const list = await queue.update((fresh) => {
        const placed = placeRecord(fresh, record);
        replaced = placed.replaced;
        return placed.list;
      });
      setRecords(list);
      void recordAudit(
        replaced ? "integration.config_update" : "integration.config_save",
        record.name ?? "",
        "Integration configuration saved from the agent",
      );
      setEditing(null);
    } catch (failure) {
      setError(failureText(failure, "Failed to save the integration"));
    } finally {
      setSaving(false);
    }
  }

  async function toggle(record: IntegrationRecord) {
    mark(record.id, "change");
    setError("");
    try {
      let wasEnabled = record.enabled === true;
      const list = await queue.update((fresh) =>
        fresh.map((item) => {
          if (item.id !== record.id) return item;
          wasEnabled = item.enabled === true;
          return { ...item, enabled: !wasEnabled };
        }),
      );
      setRecords(list);
      void recordAudit(
        wasEnabled ? "integration.disable" : "integration.enable",
        record.name ?? "",
        wasEnabled ? "Integration disabled" : "Integration enabled",
      );
    } catch (failure) {
      setError(failureText(failure, "Failed to update the integration"));
    } finally {
      mark(record.id, null);
    }
  }

  async function remove(record: IntegrationRecord) {
    const name = record.name ?? "";
    if (!confirmDestroy(`Delete "${name}"? This removes its configuration from your workspace.`)) return;
    mark(record.id, "change");
    setError("");
    try {
      setRecords(await queue.update((fresh) => fresh.filter((item) => item.id !== record.id)));
      void recordAudit("integration.config_delete", name, "Integration configuration removed");
      setEditing((open) => (open?.id === record.id ? null : open));
    } catch (failure) {
      setError(failureText(failure, "Failed to delete the integration"));
    } finally {
      mark(record.id, null);
    }
  }

  async function runJob(record: IntegrationRecord, action: CardAction) {
    const id = record.id;
    mark(id, action);
    setError("");
    setResult(null);
    try {
      let outcome: ActionResult;
      if (action === "test") {
        outcome = testResultText(await testIntegration(id));
      } else if (action === "fetch") {
        const answer = await syncIntegration(id);
        const now = new Date().toISOString();
        outcome = applyFetch(record, answer, now);
        setRecords(await queue.update((fresh) => fresh.map((item) => (item.id === id ? applyFetch(item, answer, now).record : item))));
      } else {
        const answer = await syncIntegrationKnowledge(id, ids.current?.organisationId);
        const now = new Date().toISOString();
        const synced = applyKnowledgeSync(record, answer, now);
        outcome = synced;
        setRecords(await queue.update((fresh) => fresh.map((item) => (item.id === id ? applyKnowledgeSync(item, answer, now).record : item))));
        void recordAudit("integration.knowledge_sync", record.name ?? "", synced.summary);
      }
      setResult({ integrationId: id, ok: outcome.ok, text: outcome.text });
    } catch (failure) {
      setResult({ integrationId: id, ok: false, text: failureText(failure, FALLBACKS[action]) });
    } finally {
      mark(id, null);
    }
  }

  const isListed = editing !== null && records.some((record) => record.id === editing.id);

  return (
    <ScreenPage testId="integrations-screen">
      <ScreenHeader
        icon={Plug}
        title="Integrations"
        subtitle="Connect external systems the agent can query and sync."
        actions={
          <>
            <Button icon={RefreshCw} onClick={() => void load()} disabled={loading} className={loading ? "[&>svg]:animate-spin" : ""}>
              Refresh
            </Button>
            <Button icon={MessageSquare} onClick={() => navigate(`/?q=${encodeURIComponent(CONNECT_QUESTION)}`)}>
              Ask Velmora
            </Button>
            <Button variant="primary" icon={Plus} onClick={() => setEditing(newIntegrationRecord())}>
              New integration
            </Button>
          </>
        }
      />
      <MessageLine message={error ? { tone: "warning", text: error } : null} />
      {editing && (
        <IntegrationEditor record={editing} isListed={isListed} saving={saving} onChange={setEditing} onSave={() => void save()} onClose={() => setEditing(null)} />
      )}
      {loading && <p className="text-sm text-muted">Loading integrations...</p>}
      <ul className="flex flex-col gap-2">
        {records.map((record) => {
          const state = running.get(record.id);
          return (
            <IntegrationCard
              key={record.id}
              record={record}
              busy={state !== undefined}
              running={state && state !== "change" ? state : null}
              result={result?.integrationId === record.id ? result : null}
              onRun={(action) => void runJob(record, action)}
              onEdit={() => setEditing({ ...record, endpoints: [...(record.endpoints ?? [])] })}
              onToggle={() => void toggle(record)}
              onDelete={() => void remove(record)}
            />
          );
        })}
      </ul>
      {!loading && !editing && records.length === 0 && (
        <p className="text-sm text-muted">No integrations configured yet. Create one to let the agent query external systems.</p>
      )}
      <p className="flex items-center gap-2 text-xs text-muted">
        <Clock aria-hidden className="size-4" />
        Credentials are stored in your workspace settings and used server-side by sync jobs.
      </p>
    </ScreenPage>
  );
}
