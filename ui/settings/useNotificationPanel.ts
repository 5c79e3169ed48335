import { useRef, useState } from "react";
import type { NotificationPreferences, TelegramChat } from "../insights/preferences";
import {
  applyFoundChats,
  notificationLocks,
  runDigest,
  runFindChats,
  runRelink,
  runSave,
  runTest,
  type Channel,
  type ChatSearch,
  type NotificationDeps,
} from "./notificationModel";
import type { SettingsState } from "./useSettings";

/** The Notifications section's own flags; the record and the channels live with the screen's data. */
export function useNotificationPanel(s: SettingsState, deps: NotificationDeps) {
  const [saving, setSaving] = useState(false);
  const [testing, setTesting] = useState<Channel | null>(null);
  const [finding, setFinding] = useState(false);
  const [relinking, setRelinking] = useState(false);
  const [sendingDigest, setSendingDigest] = useState(false);
  const [conflict, setConflict] = useState(false);
  const [chats, setChats] = useState<TelegramChat[]>([]);
  const { userId, organisationId, notifications: preferences, channels } = s.data;
  const setPreferences = (p: NotificationPreferences) => s.update({ notifications: p });
  // A search answers after the user may have typed on; its chat goes into the record as it is now.
  const latest = useRef(preferences);
  latest.current = preferences;

  function applySearch(outcome: ChatSearch) {
    if (outcome.conflict !== undefined) setConflict(outcome.conflict);
    if (outcome.chats) {
      const found = applyFoundChats(latest.current, outcome.chats);
      setChats(found.chats);
      setPreferences(found.preferences);
      s.say(found.notice);
    } else if (outcome.notice) s.say(outcome.notice);
  }

  /** Takes the record at once; stores it only for a signed-in user. */
  async function save(record: NotificationPreferences) {
    setPreferences(record);
    if (!userId) return;
    setSaving(true);
    s.say(null);
    s.say(await runSave(deps, record, userId, organisationId));
    setSaving(false);
  }

  return {
    preferences,
    channels,
    chats,
    conflict,
    testing,
    saving,
    finding,
    relinking,
    sendingDigest,
    locks: notificationLocks(preferences, channels, { saving, testing, finding, relinking, sendingDigest, hasUser: !!userId }),
    save,
    /** Fields that change only the record: stored by the next save, test or digest. */
    edit: setPreferences,
    test: async (channel: Channel) => {
      if (!userId) return;
      setTesting(channel);
      s.say(null);
      s.say(await runTest(deps, channel, preferences, userId, organisationId));
      setTesting(null);
    },
    findChats: async () => {
      setFinding(true);
      setConflict(false);
      s.say(null);
      applySearch(await runFindChats(deps));
      setFinding(false);
    },
    relink: async () => {
      setRelinking(true);
      s.say(null);
      applySearch(await runRelink(deps));
      setRelinking(false);
    },
    sendDigest: async () => {
      if (!userId) return;
      setSendingDigest(true);
      s.say(null);
      s.say(await runDigest(deps, preferences, userId, organisationId));
      setSendingDigest(false);
    },
  };
}

export type NotificationPanelState = ReturnType<typeof useNotificationPanel>;
