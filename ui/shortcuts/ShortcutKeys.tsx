import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { toast } from "sonner";
import { MENU_ACTION_EVENT, runAction, type ActionContext } from "./actions";
import { SHORTCUTS, shortcutFor, type ShortcutAction } from "./bindings";
import { copyText } from "../components/export/clipboard";
import { HelpSheet } from "./HelpSheet";

const KNOWN = new Set<string>(SHORTCUTS.map((s) => s.action));

/** The app's keyboard shortcuts and the window menus' entries, for the signed-in frame. */
export function ShortcutKeys() {
  const navigate = useNavigate();
  const [help, setHelp] = useState(false);
  const context = useRef<ActionContext>(null!);
  const helpOpen = useRef(help);
  helpOpen.current = help;
  context.current = {
    navigate: (path) => navigate(path),
    toggleHelp: () => setHelp((open) => !open),
    closeHelp: () => {
      if (!helpOpen.current) return false;
      setHelp(false);
      return true;
    },
    copy: (text) => {
      if (!text) {
        toast("There is no answer to copy yet.");
        return;
      }
      void copyText(text).then((ok) => (ok ? toast.success("Answer copied.") : toast.error("Could not copy the answer.")));
    },
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const shortcut = shortcutFor(event);
      if (shortcut && runAction(shortcut.action, context.current)) event.preventDefault();
    };
    // The menus name their action; anything else a page might send is ignored.
    const onMenu = (event: Event) => {
      const action = (event as CustomEvent<{ action?: unknown }>).detail?.action;
      if (typeof action === "string" && KNOWN.has(action)) runAction(action as ShortcutAction, context.current);
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener(MENU_ACTION_EVENT, onMenu);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener(MENU_ACTION_EVENT, onMenu);
    };
  }, []);

  return help ? <HelpSheet onClose={() => setHelp(false)} /> : null;
}
