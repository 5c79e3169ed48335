import { useCallback, useEffect, useRef, useState } from "react";
import { loadAuditLog } from "./audit";
import { testApiConnection, type ConnectionResult } from "./diagnostics";
import {
  EMPTY_SETTINGS,
  loadSettings,
  saveAgentSettings,
  saveBusinessContext,
  saveProfile,
  workspaceFailure,
  type SettingsData,
  type SettingsDeps,
  type SettingsNotice,
} from "./settingsModel";

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

export type SettingsBusy = "profile" | "workspace" | "agent" | "audit" | "connection" | null;

export function useSettings(deps: SettingsDeps) {
  const [data, setData] = useState<SettingsData>(EMPTY_SETTINGS);
  const [loading, setLoading] = useState(true);
  const [notice, setNotice] = useState<SettingsNotice | null>(null);
  const [busy, setBusy] = useState<SettingsBusy>(null);
  const [connection, setConnection] = useState<ConnectionResult | null>(null);
  const mounted = useRef(true);
  const update = useCallback((patch: Partial<SettingsData>) => {
    if (mounted.current) setData((d) => ({ ...d, ...patch }));
  }, []);

  const load = useCallback(async () => {
    setLoading(true);
    setNotice(null);
    const failed = await loadSettings(deps, update);
    if (!mounted.current) return;
    if (failed) setNotice(failed);
    setLoading(false);
  }, [deps, update]);

  useEffect(() => {
    mounted.current = true;
    void load();
    return () => {
      mounted.current = false;
    };
  }, [load]);

  /** One action: clears the notice, marks its section busy, reports through the notice. */
  async function run(section: SettingsBusy, work: () => Promise<string>, failure: (e: unknown) => string) {
    setBusy(section);
    setNotice(null);
    try {
      const ok = await work();
      if (mounted.current) setNotice({ kind: "ok", text: ok });
    } catch (e) {
      if (mounted.current) setNotice({ kind: "error", text: failure(e) });
    } finally {
      if (mounted.current) setBusy(null);
    }
  }

  return {
    data,
    update,
    loading,
    notice,
    say: (n: SettingsNotice | null) => {
      if (mounted.current) setNotice(n);
    },
    busy,
    connection,
    load,
    saveProfile: () =>
      run(
        "profile",
        async () => {
          update({ displayName: await saveProfile(deps, data.displayName, data.email) });
          return "Profile updated.";
        },
        (e) => messageOf(e, "Could not update your profile"),
      ),
    saveWorkspace: () =>
      run(
        "workspace",
        async () => {
          await deps.updateOrganisation(data.organisationId!, { name: data.workspaceName.trim() });
          return "Workspace updated.";
        },
        workspaceFailure,
      ),
    saveContext: () =>
      run(
        "workspace",
        async () => {
          await saveBusinessContext(deps, data.organisationId!, data.workspaceName, data.description);
          return "Business context saved. Velmora will use it to tailor analysis and suggestions.";
        },
        (e) => messageOf(e, "Could not save business context"),
      ),
    saveAgent: () =>
      run(
        "agent",
        async () => {
          const n = await saveAgentSettings(deps, data);
          if (n !== undefined) update({ agentSettings: { maxIterations: n } });
          return "Agent and AI Feed settings saved.";
        },
        (e) => messageOf(e, "Could not save agent settings"),
      ),
    testConnection: async () => {
      setBusy("connection");
      const result = await testApiConnection((path) => deps.apiGet(path));
      if (!mounted.current) return;
      setConnection(result);
      setBusy(null);
    },
    refreshAudit: async () => {
      setBusy("audit");
      try {
        const audit = await loadAuditLog(deps.apiGet);
        update({ audit });
      } catch (e) {
        if (mounted.current) setNotice({ kind: "error", text: messageOf(e, "Could not load the agent action log") });
      } finally {
        if (mounted.current) setBusy(null);
      }
    },
  };
}

export type SettingsState = ReturnType<typeof useSettings>;
