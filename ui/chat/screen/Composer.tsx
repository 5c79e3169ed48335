import { ArrowUp, FileText, Paperclip, Square, X } from "lucide-react";
import { memo, useEffect, useReducer, useRef, type ReactNode } from "react";
import { formatFileSize } from "../turn/suggestions";

interface ComposerProps {
  text: string;
  /**
   * The text as the store holds it at this moment. A screen that has just appeared hears the
   * store only after its effects have run; until then a keystroke would show the old text,
   * and the next keystroke would build on it and lose what was typed.
   */
  readText?(): string;
  files: File[];
  sending: boolean;
  thinking: boolean;
  canSend: boolean;
  /** The human check, shown until sending is allowed. */
  verification?: ReactNode;
  onText(text: string): void;
  onSend(): void;
  onStop(): void;
  onAttach(files: File[]): void;
  onRemove(index: number): void;
}

export const Composer = memo(function Composer(p: ComposerProps) {
  const picker = useRef<HTMLInputElement>(null);
  const area = useRef<HTMLTextAreaElement>(null);
  // Each keystroke renders the box again at once, from the store, whether or not the screen
  // has heard of the change yet.
  const [, typed] = useReducer((n: number) => n + 1, 0);
  const text = p.readText ? p.readText() : p.text;
  const busy = p.sending || p.thinking;
  const sendable = p.canSend && (text.trim() !== "" || p.files.length > 0);
  const send = () => {
    p.onSend();
    typed();
  };

  // One line high, growing with the text up to a limit, then scrolling.
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, 200)}px`;
  }, [text]);

  return (
    <div className="shrink-0 border-t border-line bg-canvas px-3 pb-3 pt-2 sm:px-6">
      <div className="mx-auto w-full max-w-3xl">
        {p.verification && (
          <div className="mb-2 rounded-xl border border-line bg-surface p-3 text-center">
            <div className="text-sm font-semibold text-ink">Verify you're human</div>
            <div className="mb-2 text-xs text-muted">Complete the quick check to start chatting with Velmora Agent.</div>
            <div className="flex justify-center">{p.verification}</div>
          </div>
        )}
        {p.files.length > 0 && (
          <ul className="mb-2 flex flex-wrap gap-1.5" aria-label="Attached files">
            {p.files.map((file, i) => (
              <li key={`${file.name}-${file.size}-${i}`} className="flex items-center gap-1.5 rounded-lg border border-line bg-surface py-1 pl-2 pr-1 text-xs">
                <FileText size={13} className="text-muted" aria-hidden="true" />
                <span className="max-w-[12rem] truncate text-ink" title={file.name}>{file.name}</span>
                <span className="text-muted">{formatFileSize(file.size)}</span>
                <button type="button" title="Remove" aria-label={`Remove ${file.name}`} onClick={() => p.onRemove(i)} className="icon-btn !h-5 !w-5">
                  <X size={12} />
                </button>
              </li>
            ))}
          </ul>
        )}
        <div className="flex items-end gap-2 rounded-2xl border border-line bg-surface p-2 shadow-card focus-within:border-accent/60">
          <input
            ref={picker}
            type="file"
            multiple
            hidden
            data-testid="file-picker"
            onChange={(e) => {
              const files = Array.from(e.target.files ?? []);
              // Reset so picking the same file again still reports a change.
              e.target.value = "";
              if (files.length) p.onAttach(files);
            }}
          />
          <button type="button" title="Attach files" aria-label="Attach files" disabled={busy} onClick={() => picker.current?.click()} className="icon-btn !h-9 !w-9">
            <Paperclip size={18} />
          </button>
          <textarea
            ref={area}
            rows={1}
            value={text}
            disabled={p.sending}
            placeholder="Message Velmora... (drag files here)"
            aria-label="Message"
            onChange={(e) => {
              p.onText(e.target.value);
              typed();
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
                e.preventDefault();
                if (sendable) send();
              }
            }}
            className="chat-composer-input max-h-[200px] min-h-9 flex-1 resize-none bg-transparent px-1 py-2 text-sm text-ink outline-none placeholder:text-muted disabled:opacity-60"
          />
          {busy ? (
            <button type="button" title="Stop" aria-label="Stop" onClick={p.onStop} className="flex h-9 w-9 shrink-0 items-center justify-center rounded-xl bg-ink text-canvas hover:opacity-90">
              <Square size={14} fill="currentColor" />
            </button>
          ) : (
            <button
              type="button"
              title="Send"
              aria-label="Send"
              disabled={!sendable}
              onClick={send}
              className="flex h-9 w-9 shrink-0 items-center justify-center rounded-xl bg-accent text-accent-ink hover:opacity-90 disabled:cursor-not-allowed disabled:opacity-40"
            >
              <ArrowUp size={18} />
            </button>
          )}
        </div>
        <p className="mt-1.5 text-center text-[11px] text-muted">Answers come from your live workspace. External actions require approval.</p>
      </div>
    </div>
  );
});
