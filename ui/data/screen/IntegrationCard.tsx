import { CheckCircle2, Download, FlaskConical, Pencil, RefreshCw, Trash2, XCircle } from "lucide-react";
import { Button, IconButton } from "../../components";
import type { IntegrationRecord } from "../import/types";
import { cardLine, endpointChip, type ActionResult } from "./integrationRules";

export type CardAction = "test" | "fetch" | "sync";

/** One integration with its actions and the last result of a test, fetch or sync. */
export function IntegrationCard({
  record,
  busy,
  running,
  result,
  onRun,
  onEdit,
  onToggle,
  onDelete,
}: {
  record: IntegrationRecord;
  busy: boolean;
  running: CardAction | null;
  result: ActionResult | null;
  onRun: (action: CardAction) => void;
  onEdit: () => void;
  onToggle: () => void;
  onDelete: () => void;
}) {
  const endpoints = record.endpoints ?? [];
  const jobsOff = busy || endpoints.length === 0;
  return (
    <li data-testid="integration-card" className="flex flex-col gap-2 rounded-xl border border-line bg-surface p-3">
      <div className="flex flex-wrap items-center gap-2">
        <p className="font-medium text-ink">{record.name || "Untitled integration"}</p>
        {record.enabled === true ? (
          <span className="rounded bg-ok-soft px-1.5 text-xs text-ok">enabled</span>
        ) : (
          <span className="rounded bg-surface-2 px-1.5 text-xs text-muted">disabled</span>
        )}
        <div className="ml-auto flex flex-wrap items-center gap-1">
          <Button icon={FlaskConical} title="Test the external HTTPS connection" disabled={jobsOff} busy={running === "test"} onClick={() => onRun("test")}>
            Test
          </Button>
          <Button icon={Download} title="Fetch records from the external integration" disabled={jobsOff} busy={running === "fetch"} onClick={() => onRun("fetch")}>
            Fetch
          </Button>
          <Button icon={RefreshCw} title="Sync to knowledge base" disabled={jobsOff} busy={running === "sync"} onClick={() => onRun("sync")}>
            Sync
          </Button>
          <IconButton icon={Pencil} label="Edit" variant="ghost" onClick={onEdit} />
          <Button disabled={busy} onClick={onToggle}>
            {record.enabled === true ? "Disable" : "Enable"}
          </Button>
          <IconButton icon={Trash2} label="Delete" variant="ghost" disabled={busy} onClick={onDelete} />
        </div>
      </div>
      <p className="text-sm text-muted">{cardLine(record)}</p>
      {endpoints.length > 0 && (
        <ul className="flex flex-wrap gap-1">
          {endpoints.map((endpoint) => (
            <li key={endpoint.id} className="rounded bg-surface-2 px-2 py-0.5 text-xs text-muted">
              {endpointChip(endpoint)}
            </li>
          ))}
        </ul>
      )}
      {result && (
        <p role="status" data-testid="integration-result" data-ok={result.ok} className={`flex items-center gap-1 text-sm ${result.ok ? "text-ok" : "text-danger"}`}>
          {result.ok ? <CheckCircle2 aria-hidden className="size-4" /> : <XCircle aria-hidden className="size-4" />}
          {result.text}
        </p>
      )}
    </li>
  );
}
