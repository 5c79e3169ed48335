import { memo, type ReactNode } from "react";
import { Check, Copy, ExternalLink, Sparkles, User } from "lucide-react";
import { useState } from "react";
import type { ChatMessage } from "../records/types";
import { copyText } from "../../components/export/clipboard";
import { Markdown } from "./Markdown";
import { RichResponseView } from "./RichResponseView";

export const FALLBACK_ANSWER = "I couldn't produce a complete response. Please try again.";

export function Avatar({ role, error }: { role: ChatMessage["role"]; error?: boolean }) {
  const tone =
    role === "user" ? "bg-surface-2 text-muted" : error ? "bg-danger text-white" : "bg-accent text-accent-ink";
  return (
    <div className={`flex h-8 w-8 shrink-0 items-center justify-center rounded-full ${tone}`} aria-hidden="true">
      {role === "user" ? <User size={16} /> : <Sparkles size={16} />}
    </div>
  );
}

/** "1,234 tokens · 2.3s"; nothing when neither figure is above 0. */
export function footerText(message: Pick<ChatMessage, "usage" | "elapsedMs">): string {
  const tokens = Number(message.usage?.totalTokens) || 0;
  const ms = Number(message.elapsedMs) || 0;
  const parts: string[] = [];
  if (tokens > 0) parts.push(`${tokens.toLocaleString()} tokens`);
  if (ms > 0) parts.push(`${(ms / 1000).toFixed(1)}s`);
  return parts.join(" · ");
}

interface MessageViewProps {
  message: ChatMessage;
  portalUrl: string;
  /** Asking from a card inside the message runs a chat turn with that question. */
  onAsk?(question: string): void;
  /** The dataset card of an imported source, supplied by the attachment handling. */
  renderDatasetCard?(card: unknown, onAsk?: (question: string) => void): ReactNode;
  /**
   * The answer of the running turn. It is shown by the same view the finished message will be,
   * in the same place, so finishing keeps every block already drawn.
   */
  streaming?: boolean;
}

function CopyButton({ text }: { text: string }) {
  const [result, setResult] = useState<"" | "Copied" | "Could not copy">("");
  const copy = async () => {
    const ok = await copyText(text);
    setResult(ok ? "Copied" : "Could not copy");
    setTimeout(() => setResult(""), 1500);
  };
  return (
    <button type="button" title={result || "Copy"} aria-label={result || "Copy"} onClick={copy} className="icon-btn gap-1">
      {result === "Copied" ? <Check size={14} /> : <Copy size={14} />}
      {result && (
        <span className="text-xs" role="status">
          {result}
        </span>
      )}
    </button>
  );
}

/** One message of the conversation: avatar, name, body, sources, cards and footer. */
export const MessageView = memo(function MessageView({ message, portalUrl, onAsk, renderDatasetCard, streaming }: MessageViewProps) {
  const isUser = message.role === "user";
  const footer = isUser ? "" : footerText(message);
  const testId = streaming ? "message-streaming" : isUser ? "message-user" : "message-assistant";
  return (
    <article className="flex gap-3" data-testid={testId} data-error={message.error ? "true" : undefined} data-queued={message.queued ? "true" : undefined}>
      <Avatar role={message.role} error={message.error} />
      <div className="min-w-0 flex-1">
        <header className="flex h-8 items-center justify-between gap-2">
          <span className="text-sm font-semibold text-ink">{isUser ? "You" : "Velmora"}</span>
          {!isUser && !streaming && (
            <span className="flex items-center gap-0.5 text-muted">
              <CopyButton text={message.content} />
              {/* A link with a blank target: the desktop host opens it with the system browser. */}
              <a
                href={`${portalUrl}/ai`}
                target="_blank"
                rel="noopener noreferrer"
                title="Open in portal"
                aria-label="Open in portal"
                className="icon-btn"
              >
                <ExternalLink size={14} />
              </a>
            </span>
          )}
        </header>
        {isUser ? (
          <p className="whitespace-pre-wrap break-words text-ink">{message.content}</p>
        ) : (
          <div className={message.error ? "text-danger" : "text-ink"}>
            <Markdown text={message.content} />
          </div>
        )}
        {message.sources && message.sources.length > 0 && (
          <ul className="mt-2 flex flex-wrap gap-1.5" aria-label="Sources">
            {message.sources.map((s, i) => (
              <li key={i} className="rounded-full border border-line bg-surface-2 px-2 py-0.5 text-xs text-muted">
                {s.name}
              </li>
            ))}
          </ul>
        )}
        {message.datasetCard != null && renderDatasetCard?.(message.datasetCard, onAsk)}
        {message.richResponse != null && <RichResponseView response={message.richResponse} />}
        {message.queued && (
          <div className="mt-1 text-xs text-muted" data-testid="message-queued">
            Waiting to send: it goes out when Velmora answers again.
          </div>
        )}
        {message.stopped && (
          <div className="mt-2 text-xs text-muted" data-testid="message-stopped">
            Stopped before the answer was complete.
          </div>
        )}
        {footer && <div className="mt-2 text-xs text-muted" data-testid="message-footer">{footer}</div>}
      </div>
    </article>
  );
});
