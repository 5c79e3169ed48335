import { Loader2 } from "lucide-react";
import { Avatar } from "../message/MessageView";
import type { ChatState } from "../turn/chatState";
import { ElapsedTimer } from "./ElapsedTimer";

type ProgressProps = Pick<
  ChatState,
  "evaluating" | "activeTools" | "thinking" | "turnMode" | "plan" | "toolProgress" | "findings" | "turnStartedAt"
>;

function statusText(p: ProgressProps): string {
  if (p.evaluating) return "Understanding your request...";
  if (p.activeTools.length > 0) return `Working: ${p.activeTools.join(", ")}`;
  if (p.thinking) return "Thinking...";
  return "Working...";
}

const FINDING_TONE: Record<string, string> = {
  high: "border-danger/30 bg-danger-soft text-danger",
  medium: "border-warn/30 bg-warn-soft text-warn",
};

/** What the agent is doing while no answer text is showing: plan, tools, findings, status. */
export function ProgressBlock(p: ProgressProps) {
  const tools = p.plan?.tools ?? [];
  return (
    <article className="flex gap-3" data-testid="progress-block" aria-live="polite">
      <Avatar role="assistant" />
      <div className="min-w-0 flex-1 space-y-2">
        <header className="flex h-8 items-center text-sm">
          <span className="font-semibold text-ink">Velmora</span>
          {p.turnMode === "agent" && <span className="text-muted">&nbsp;· investigating</span>}
        </header>
        {tools.length > 0 && (
          <div className="text-xs text-muted">
            {`${tools.length} capabilities available`}
            {p.plan?.maxIterations != null && ` · up to ${p.plan.maxIterations} steps`}
          </div>
        )}
        {p.toolProgress.length > 0 && (
          <ul className="space-y-1 rounded-lg border border-line bg-surface px-3 py-2 font-mono text-xs" data-testid="tool-rows">
            {p.toolProgress.map((t) => {
              const done = t.status === "completed";
              const failed = done && t.ok === false;
              return (
                <li key={t.tool} className="flex items-center gap-2">
                  <span className={failed ? "text-danger" : done ? "text-ok" : "text-accent"} aria-hidden="true">
                    {failed ? "✕" : done ? "✓" : "●"}
                  </span>
                  <span className={done && !failed ? "text-muted" : "text-ink"}>{t.tool}</span>
                  {!done && <span className="text-muted">running…</span>}
                  {done && t.elapsedMs != null && <span className="ml-auto tabular-nums text-muted">{`${t.elapsedMs}ms`}</span>}
                </li>
              );
            })}
          </ul>
        )}
        {p.findings.length > 0 && (
          <ul className="flex flex-wrap gap-1.5" aria-label="Findings">
            {p.findings.map((f) => (
              <li
                key={f.title}
                className={`rounded-full border px-2 py-0.5 text-xs ${FINDING_TONE[f.severity] ?? "border-line bg-surface-2 text-muted"}`}
              >
                {f.title}
              </li>
            ))}
          </ul>
        )}
        <div className="flex items-center gap-2 text-sm text-muted">
          <Loader2 size={14} className="animate-spin" aria-hidden="true" />
          <span>
            {statusText(p)}
            <ElapsedTimer startedAt={p.turnStartedAt} />
          </span>
        </div>
      </div>
    </article>
  );
}
