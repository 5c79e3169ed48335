import { Search } from "lucide-react";
import { useCallback, useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useNavigate } from "react-router";
import { signOut } from "../frame/session";
import { matchCommands, type PaletteCommand } from "./commands";
import { hitPath, searchRecords, type SearchHit, type SearchKind } from "./searchApi";
import { Snippet } from "./Snippet";
import { useSearch, type SearchRunner } from "./useSearch";

/** The window event that opens the palette (the keyboard shortcut dispatches it). */
export const PALETTE_EVENT = "velmora:command-palette";

const PALETTE_KINDS: readonly SearchKind[] = ["conversation", "message", "report", "insight", "document"];
const HIT_LIMIT = 8;
const KIND_LABEL: Record<SearchKind, string> = {
  conversation: "Conversation",
  message: "Message",
  report: "Report",
  insight: "Insight",
  document: "Document",
};

type Item = { key: string; command: PaletteCommand; hit?: undefined } | { key: string; hit: SearchHit; command?: undefined };

export interface CommandPaletteProps {
  search?: SearchRunner;
  onSignOut?: (navigate: (path: string) => void) => void;
}

/** Finds screens, actions and the user's records as they type; opens on PALETTE_EVENT. */
export function CommandPalette({ search = searchRecords, onSignOut = (nav) => void signOut(nav) }: CommandPaletteProps) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const [active, setActive] = useState(0);
  const navigate = useNavigate();
  const input = useRef<HTMLInputElement>(null);
  const returnFocus = useRef<HTMLElement | null>(null);
  const listId = useId();

  useEffect(() => {
    const onOpen = () => {
      returnFocus.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      setText("");
      setActive(0);
      setOpen(true);
    };
    window.addEventListener(PALETTE_EVENT, onOpen);
    return () => window.removeEventListener(PALETTE_EVENT, onOpen);
  }, []);

  useEffect(() => {
    if (open) input.current?.focus();
  }, [open]);

  const outcome = useSearch(open ? text : "", search, PALETTE_KINDS, HIT_LIMIT);
  const items = useMemo<Item[]>(() => {
    const commands = matchCommands(text).map((command) => ({ key: command.id, command }));
    const hits = outcome.status === "done" ? outcome.result.map((hit) => ({ key: `${hit.kind}:${hit.id}:${hit.messageIndex ?? ""}`, hit })) : [];
    return [...commands, ...hits];
  }, [text, outcome]);

  useEffect(() => {
    setActive((i) => (items.length === 0 ? 0 : Math.min(i, items.length - 1)));
  }, [items.length]);

  const close = useCallback(() => {
    setOpen(false);
    returnFocus.current?.focus?.();
  }, []);

  const choose = (item: Item | undefined) => {
    if (!item) return;
    setOpen(false);
    if (item.command) item.command.run({ navigate: (p) => navigate(p), signOut: () => onSignOut((p) => navigate(p)) });
    else navigate(hitPath(item.hit));
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (items.length === 0) return;
      const step = e.key === "ArrowDown" ? 1 : -1;
      setActive((i) => (i + step + items.length) % items.length);
    } else if (e.key === "Enter") {
      e.preventDefault();
      choose(items[active]);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close();
    }
  };

  if (!open) return null;
  const optionId = (i: number) => `${listId}-option-${i}`;
  return (
    <div className="fixed inset-0 z-50 flex items-start justify-center bg-black/40 px-4 pt-[12vh]" onMouseDown={close}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Command palette"
        className="w-full max-w-xl overflow-hidden rounded-xl border border-line bg-surface shadow-2xl"
        onMouseDown={(e) => e.stopPropagation()}
        onKeyDown={onKeyDown}
      >
        <div className="flex items-center gap-2 border-b border-line px-3">
          <Search aria-hidden className="size-4 text-muted" />
          <input
            ref={input}
            role="combobox"
            aria-label="Search conversations, reports, insights, documents, screens and actions"
            aria-expanded={items.length > 0}
            aria-controls={listId}
            aria-autocomplete="list"
            aria-activedescendant={items.length ? optionId(active) : undefined}
            placeholder="Search conversations, reports, screens…"
            value={text}
            onChange={(e) => {
              setText(e.target.value);
              setActive(0);
            }}
            className="h-12 flex-1 bg-transparent text-sm text-ink outline-none placeholder:text-muted"
          />
        </div>
        <ul id={listId} role="listbox" aria-label="Results" className="max-h-[50vh] overflow-y-auto py-1">
          {items.map((item, i) => (
            <li
              key={item.key}
              id={optionId(i)}
              role="option"
              aria-selected={i === active}
              onMouseMove={() => setActive(i)}
              onClick={() => choose(item)}
              className={`flex cursor-pointer flex-col gap-0.5 px-3 py-2 text-sm ${i === active ? "bg-accent-soft" : ""}`}
            >
              <span className="flex items-center gap-2">
                <span className="w-24 shrink-0 text-[11px] font-semibold uppercase tracking-wide text-muted">
                  {item.command ? item.command.group : KIND_LABEL[item.hit.kind]}
                </span>
                <span className="truncate font-medium text-ink">{item.command ? item.command.label : item.hit.title || "Untitled"}</span>
              </span>
              {item.hit && item.hit.kind !== "conversation" && item.hit.snippet.length > 0 && (
                <span className="truncate pl-26 text-xs text-muted">
                  <Snippet pieces={item.hit.snippet} />
                </span>
              )}
            </li>
          ))}
        </ul>
        <div className="border-t border-line px-3 py-1.5 text-xs text-muted" aria-live="polite">
          {outcome.status === "loading" && "Searching…"}
          {outcome.status === "failed" && "Search is not available right now."}
          {outcome.status === "done" && items.length === 0 && `Nothing found for “${outcome.query}”.`}
          {outcome.status === "idle" && "Type to search your conversations, reports and insights."}
        </div>
      </div>
    </div>
  );
}
