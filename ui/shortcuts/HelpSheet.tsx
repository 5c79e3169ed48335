import { X } from "lucide-react";
import { useEffect, useRef } from "react";
import { SHORTCUTS, chordText } from "./bindings";

/** Every shortcut with its keys, over the dimmed screen; a click outside or Escape closes it. */
export function HelpSheet({ onClose }: { onClose(): void }) {
  const closeButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    // Focus moves into the sheet, and back where it was once the sheet closes.
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    closeButton.current?.focus();
    return () => before?.focus();
  }, []);
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4" onClick={onClose}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Keyboard shortcuts"
        className="flex max-h-[85vh] w-full max-w-md flex-col rounded-lg border border-line bg-surface shadow-xl"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="flex items-center justify-between border-b border-line px-5 py-3">
          <h2 className="text-base font-semibold text-ink">Keyboard shortcuts</h2>
          <button
            ref={closeButton}
            type="button"
            aria-label="Close"
            className="inline-flex size-7 items-center justify-center rounded-md text-muted hover:bg-surface-2"
            onClick={onClose}
          >
            <X aria-hidden className="size-4" />
          </button>
        </div>
        <dl className="overflow-y-auto px-5 py-3 text-sm">
          {SHORTCUTS.map((s) => (
            <div key={s.action} className="flex items-center justify-between gap-4 py-1.5">
              <dt className="text-ink">{s.label}</dt>
              <dd>
                <kbd className="rounded border border-line bg-surface-2 px-1.5 py-0.5 font-mono text-xs text-muted">
                  {chordText(s.chord)}
                </kbd>
              </dd>
            </div>
          ))}
        </dl>
        <p className="border-t border-line px-5 py-2 text-xs text-muted">
          In a text field only Ctrl+K, Ctrl+/ and Esc work; the other keys are the field's.
        </p>
      </div>
    </div>
  );
}
