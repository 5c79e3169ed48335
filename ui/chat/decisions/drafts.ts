import type { ConversationDraft, ExecutionState, TurnDecision } from "./types";

export type DraftStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

const UNSAVED = "velmora:conversation:draft";

export function draftStorageKey(conversationId?: string | null): string {
  return conversationId ? `velmora:conversation:${conversationId}` : UNSAVED;
}

const empty = (): ConversationDraft => ({ state: null, decision: null });

/** Drafts live in local storage; an unavailable or full storage only means no draft. */
export function createDraftStore(storage: () => DraftStorage | undefined) {
  const attempt = (action: (s: DraftStorage) => void) => {
    try {
      const s = storage();
      if (s) action(s);
    } catch {
      // Storage unavailable or over its quota: the draft is simply not kept.
    }
  };

  function loadConversationDraft(conversationId?: string | null): ConversationDraft {
    try {
      const text = storage()?.getItem(draftStorageKey(conversationId));
      if (!text) return empty();
      const value: unknown = JSON.parse(text);
      if (!value || typeof value !== "object") return empty();
      const v = value as Record<string, unknown>;
      const state = v.state && typeof v.state === "object" ? (v.state as ExecutionState) : null;
      const decision = v.decision && typeof v.decision === "object" ? (v.decision as TurnDecision) : null;
      return { state, decision };
    } catch {
      return empty();
    }
  }

  function saveConversationDraft(
    conversationId: string | null | undefined,
    state: ExecutionState | null | undefined,
    decision: TurnDecision | null | undefined,
  ): void {
    const key = draftStorageKey(conversationId);
    if (!state && !decision) return attempt((s) => s.removeItem(key));
    const draft: ConversationDraft = { state: state ?? null, decision: decision ?? null, savedAt: Date.now() };
    attempt((s) => s.setItem(key, JSON.stringify(draft)));
  }

  function clearConversationDraft(conversationId?: string | null): void {
    attempt((s) => {
      s.removeItem(draftStorageKey(conversationId));
      if (conversationId) s.removeItem(UNSAVED);
    });
  }

  return { loadConversationDraft, saveConversationDraft, clearConversationDraft };
}

export type DraftStore = ReturnType<typeof createDraftStore>;
