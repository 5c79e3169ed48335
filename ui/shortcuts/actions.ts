import type { ShortcutAction } from "./bindings";

/** The window event the command palette listens for. */
export const COMMAND_PALETTE_EVENT = "velmora:command-palette";
/** The window event the desktop host's menus send, with the action as `detail.action`. */
export const MENU_ACTION_EVENT = "velmora:menu";

/** What the open chat screen does for the chat's shortcuts. `stop` says whether an answer was running. */
export interface ChatShortcutHandlers {
  newChat(): void;
  stop(): boolean;
  focusComposer(): void;
  /** The text of the latest finished answer, null when there is none. */
  lastAnswer(): string | null;
}

let chat: ChatShortcutHandlers | null = null;
let pending: ((handlers: ChatShortcutHandlers) => void) | null = null;

/** Called by the chat screen while it is shown; the returned function takes the handlers back. */
export function registerChatShortcuts(handlers: ChatShortcutHandlers): () => void {
  chat = handlers;
  // A key pressed on another screen ("focus the message box") is done once the chat is there.
  const queued = pending;
  pending = null;
  queued?.(handlers);
  return () => {
    if (chat === handlers) chat = null;
  };
}

export interface ActionContext {
  navigate(path: string): void;
  toggleHelp(): void;
  closeHelp(): boolean;
  copy(text: string | null): void;
}

/**
 * Runs an action. Answers whether it did something, so a key that had nothing to do (Escape
 * with no answer running) goes on to the page as usual.
 */
export function runAction(action: ShortcutAction, context: ActionContext): boolean {
  if (action.startsWith("go:")) {
    context.navigate(action.slice(3));
    return true;
  }
  switch (action) {
    case "command-palette":
      window.dispatchEvent(new CustomEvent(COMMAND_PALETTE_EVENT));
      return true;
    case "shortcut-help":
      context.toggleHelp();
      return true;
    case "stop-answer":
      if (context.closeHelp()) return true;
      return chat?.stop() ?? false;
    case "new-chat":
      if (chat) chat.newChat();
      else context.navigate("/");
      return true;
    case "focus-composer":
      if (chat) chat.focusComposer();
      else {
        pending = (handlers) => handlers.focusComposer();
        context.navigate("/");
      }
      return true;
    case "copy-last-answer":
      // Only the chat screen has a last answer; elsewhere the key copies nothing.
      if (!chat) return false;
      context.copy(chat.lastAnswer());
      return true;
  }
  return false;
}
