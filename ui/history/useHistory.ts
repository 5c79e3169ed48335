import { useCallback, useEffect, useRef, useState } from "react";
import type { ConversationRecord } from "../chat/records/types";

/** The conversation calls the History screen makes; injected so tests drive them. */
export interface HistoryServices {
  listConversations(source: string): Promise<ConversationRecord[]>;
  renameConversation(id: string, name: string): Promise<void>;
  deleteConversation(id: string): Promise<void>;
  confirm(message: string): boolean;
}

export const HISTORY_SOURCES = "chat,velmora-agent";
export const DELETE_CONFIRMATION = "Delete this conversation? This cannot be undone.";

const messageOf = (error: unknown, fallback: string) =>
  error instanceof Error && error.message ? error.message : fallback;

/** Newest first by updated_at; equal times keep the service's order (sort is stable). */
export function sortConversations(list: ConversationRecord[]): ConversationRecord[] {
  return [...list].sort((a, b) => (Number(b.updated_at) || 0) - (Number(a.updated_at) || 0));
}

export function useHistory(services: HistoryServices) {
  const [conversations, setConversations] = useState<ConversationRecord[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [editingId, setEditingId] = useState<string | null>(null);
  const [editedName, setEditedName] = useState("");
  const [busyId, setBusyId] = useState<string | null>(null);
  const mounted = useRef(true);

  const load = useCallback(async () => {
    setLoading(true);
    setError("");
    try {
      const list = await services.listConversations(HISTORY_SOURCES);
      if (mounted.current) setConversations(sortConversations(list));
    } catch (e) {
      if (mounted.current) setError(messageOf(e, "Could not load conversation history"));
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, [services]);

  useEffect(() => {
    mounted.current = true;
    void load();
    // Coming back to the window may find conversations started elsewhere (the portal).
    const onFocus = () => {
      if (document.visibilityState === "visible") void load();
    };
    const onVisible = () => {
      if (document.visibilityState === "visible") void load();
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      mounted.current = false;
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [load]);

  const startRename = (record: ConversationRecord) => {
    setEditingId(record.id);
    setEditedName(record.name);
  };
  const cancelRename = () => {
    setEditingId(null);
    setEditedName("");
  };

  const saveRename = async () => {
    const id = editingId;
    const name = editedName.trim();
    if (!id || !name) return;
    setBusyId(id);
    try {
      await services.renameConversation(id, name);
      if (!mounted.current) return;
      setConversations((list) => list.map((c) => (c.id === id ? { ...c, name } : c)));
      setEditingId(null);
      setEditedName("");
    } catch (e) {
      if (mounted.current) setError(messageOf(e, "Could not rename the conversation"));
    } finally {
      if (mounted.current) setBusyId(null);
    }
  };

  const remove = async (id: string) => {
    if (!services.confirm(DELETE_CONFIRMATION)) return;
    setBusyId(id);
    try {
      await services.deleteConversation(id);
      if (mounted.current) setConversations((list) => list.filter((c) => c.id !== id));
    } catch (e) {
      if (mounted.current) setError(messageOf(e, "Could not delete the conversation"));
    } finally {
      if (mounted.current) setBusyId(null);
    }
  };

  return {
    conversations,
    loading,
    error,
    editingId,
    editedName,
    busyId,
    load,
    startRename,
    cancelRename,
    setEditedName,
    saveRename,
    remove,
  };
}
