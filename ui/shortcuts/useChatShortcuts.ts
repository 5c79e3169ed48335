import { useEffect } from "react";
import { registerChatShortcuts } from "./actions";

/** What the chat shortcuts need of the chat screen's session. */
export interface ShortcutChatSession {
  getState(): {
    sending: boolean;
    thinking: boolean;
    messages: readonly { role: string; content: string; error?: boolean }[];
  };
  stop(): void;
  startNewChat(): void;
}

/** Hands the chat's shortcuts to the frame's key handling while the chat screen is shown. */
export function useChatShortcuts(session: ShortcutChatSession) {
  useEffect(
    () =>
      registerChatShortcuts({
        newChat: () => session.startNewChat(),
        stop: () => {
          const { sending, thinking } = session.getState();
          // The same test as the composer's Stop button: nothing running, nothing to stop.
          if (!sending && !thinking) return false;
          session.stop();
          return true;
        },
        focusComposer: () => document.querySelector<HTMLTextAreaElement>('[data-testid="chat-screen"] textarea')?.focus(),
        lastAnswer: () => {
          const answer = [...session.getState().messages].reverse().find((m) => m.role === "assistant" && !m.error);
          return answer?.content.trim() ? answer.content : null;
        },
      }),
    [session],
  );
}
