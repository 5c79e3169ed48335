import { NAV_ITEMS } from "../frame/navItems";

/** Everything a key or a menu entry can ask the app to do. */
export type ShortcutAction =
  | "new-chat"
  | "command-palette"
  | "stop-answer"
  | "focus-composer"
  | "copy-last-answer"
  | "shortcut-help"
  | `go:${string}`;

export interface KeyChord {
  key: string;
  mod?: boolean;
  shift?: boolean;
}

export interface Shortcut {
  action: ShortcutAction;
  label: string;
  chord: KeyChord;
  /**
   * Whether the key works with the caret in a text field. Only keys that mean nothing to text
   * editing do: a new chat from inside the composer would throw away what is being typed.
   */
  whileTyping: boolean;
}

const SCREEN_KEYS = NAV_ITEMS.map((item, index) => ({
  action: `go:${item.path}` as ShortcutAction,
  label: item.path === "/" ? "Go to Chat" : `Go to ${item.label}`,
  chord: { key: String(index + 1), mod: true },
  whileTyping: false,
}));

/**
 * The app's keys. None of them is a text-editing key (select all, copy, paste, cut, undo, redo),
 * a caret or scrolling key, or one of the window's own menu keys (quit, close, full screen).
 */
export const SHORTCUTS: readonly Shortcut[] = [
  { action: "command-palette", label: "Command palette", chord: { key: "k", mod: true }, whileTyping: true },
  { action: "new-chat", label: "New chat", chord: { key: "o", mod: true, shift: true }, whileTyping: false },
  { action: "stop-answer", label: "Stop the answer", chord: { key: "Escape" }, whileTyping: true },
  { action: "focus-composer", label: "Focus the message box", chord: { key: "/" }, whileTyping: false },
  { action: "copy-last-answer", label: "Copy the last answer", chord: { key: "c", mod: true, shift: true }, whileTyping: false },
  { action: "shortcut-help", label: "Keyboard shortcuts", chord: { key: "/", mod: true }, whileTyping: true },
  ...SCREEN_KEYS,
];

/** True when the keys typed at this element go into text (inputs, text areas, editable content). */
export function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) {
    return !["button", "checkbox", "radio", "submit", "reset", "file", "image", "range", "color"].includes(target.type);
  }
  // isContentEditable, with a fallback for DOMs that lack it.
  return (
    target instanceof HTMLElement &&
    (target.isContentEditable || target.closest('[contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]') !== null)
  );
}

/** The key as written on the key cap: the layout's character, else the key's position for non-Latin layouts. */
function keyName(event: KeyboardEvent): string {
  const key = event.key;
  if (key.length === 1 && /[^\x20-\x7e]/.test(key)) {
    const code = event.code;
    if (/^Key[A-Z]$/.test(code)) return code.slice(3).toLowerCase();
    if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  }
  // The digit row gives "&", "é"... on some layouts without Shift: with Ctrl it is matched by position.
  if (/^Digit[0-9]$/.test(event.code) && (event.ctrlKey || event.metaKey) && !event.shiftKey) return event.code.slice(5);
  return key.length === 1 ? key.toLowerCase() : key;
}

function matches(chord: KeyChord, event: KeyboardEvent): boolean {
  if (keyName(event) !== chord.key) return false;
  if ((event.ctrlKey || event.metaKey) !== Boolean(chord.mod)) return false;
  if (event.altKey) return false;
  // "/" is a shifted key on many layouts, so Shift is not part of its chord.
  if (chord.key !== "/" && event.shiftKey !== Boolean(chord.shift)) return false;
  return true;
}

/** The shortcut this key press asks for, or null when the key belongs to the page or the field. */
export function shortcutFor(event: KeyboardEvent): Shortcut | null {
  if (event.isComposing || event.defaultPrevented) return null;
  const typing = isTextEntry(event.target);
  const found = SHORTCUTS.find((s) => matches(s.chord, event));
  if (!found || (typing && !found.whileTyping)) return null;
  return found;
}

/** How a chord is written in the help sheet and in the window's menus. */
export function chordText(chord: KeyChord): string {
  const parts: string[] = [];
  if (chord.mod) parts.push("Ctrl");
  if (chord.shift) parts.push("Shift");
  parts.push(chord.key === "Escape" ? "Esc" : chord.key.length === 1 ? chord.key.toUpperCase() : chord.key);
  return parts.join("+");
}
