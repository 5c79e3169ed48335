import { Plus, Sparkles } from "lucide-react";
import { memo } from "react";
import type { ChatMode } from "../stream/types";

interface ChatHeaderProps {
  mode: ChatMode;
  sessionTokens: number;
  onMode(mode: ChatMode): void;
  onNewChat(): void;
}

const MODES: { mode: ChatMode; label: string; hint: string }[] = [
  { mode: "agent", label: "Agent", hint: "Multi-step investigation with tools" },
  { mode: "chat", label: "Chat", hint: "Single-pass answer" },
];

export const ChatHeader = memo(function ChatHeader({ mode, sessionTokens, onMode, onNewChat }: ChatHeaderProps) {
  return (
    <header className="flex h-14 shrink-0 items-center justify-between gap-3 border-b border-line bg-surface/80 px-4 backdrop-blur">
      <div className="hidden items-center gap-2 md:flex">
        <span className="flex h-7 w-7 items-center justify-center rounded-lg bg-accent text-accent-ink">
          <Sparkles size={15} aria-hidden="true" />
        </span>
        <span className="font-semibold text-ink">Velmora Agent</span>
      </div>
      <div className="ml-auto flex items-center gap-2">
        {sessionTokens > 0 && (
          <span className="hidden text-xs tabular-nums text-muted sm:inline" title="Tokens used in this session" data-testid="session-tokens">
            {`${sessionTokens.toLocaleString()} tokens`}
          </span>
        )}
        <div className="flex rounded-lg border border-line bg-surface-2 p-0.5" role="group" aria-label="Mode">
          {MODES.map((m) => (
            <button
              key={m.mode}
              type="button"
              title={m.hint}
              aria-pressed={mode === m.mode}
              onClick={() => onMode(m.mode)}
              className={`rounded-md px-3 py-1 text-xs font-medium transition-colors ${
                mode === m.mode ? "bg-surface text-ink shadow-card" : "text-muted hover:text-ink"
              }`}
            >
              {m.label}
            </button>
          ))}
        </div>
        <button
          type="button"
          title="New chat"
          onClick={onNewChat}
          className="flex items-center gap-1.5 rounded-lg border border-line bg-surface px-2.5 py-1.5 text-xs font-medium text-ink hover:bg-surface-2"
        >
          <Plus size={14} aria-hidden="true" />
          <span className="hidden sm:inline">New Chat</span>
          <span className="sr-only sm:hidden">New Chat</span>
        </button>
      </div>
    </header>
  );
});
