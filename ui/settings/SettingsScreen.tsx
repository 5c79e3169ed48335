import { AlertTriangle, CheckCircle2, Loader2, RefreshCw, Settings } from "lucide-react";
import { ScreenHeader, ScreenPage } from "../components";
import { PlanSection, ProfileSection, WorkspaceSection } from "./AccountSections";
import { AgentSection, AuditSection, DiagnosticsSection, KeysSection } from "./AgentSections";
import { NotificationSettingsPanel } from "./NotificationsSection";
import { settingsDeps } from "./services";
import type { SettingsDeps } from "./settingsModel";
import { useSettings } from "./useSettings";

/** Account, plan, workspace, notifications, agent, keys, diagnostics and the action log, loaded in one pass. */
export function SettingsScreen({ deps = settingsDeps }: { deps?: SettingsDeps }) {
  const s = useSettings(deps);
  return (
    <ScreenPage testId="settings-screen">
      <ScreenHeader
        icon={Settings}
        title="Settings"
        subtitle="Account, workspace, agent keys and diagnostics."
        actions={
          <button
            type="button"
            disabled={s.loading}
            onClick={() => void s.load()}
            className="inline-flex items-center gap-2 rounded-md border border-line bg-surface px-3 py-1.5 text-sm text-ink hover:bg-surface-2 disabled:opacity-60"
          >
            <RefreshCw aria-hidden className={`size-4 ${s.loading ? "animate-spin" : ""}`} /> Reload
          </button>
        }
      />
      {s.notice && (
        <div
          role={s.notice.kind === "error" ? "alert" : "status"}
          data-kind={s.notice.kind}
          className={`flex items-start gap-2 rounded-md border px-3 py-2 text-sm ${s.notice.kind === "ok" ? "border-ok/30 bg-ok-soft text-ok" : "border-danger/30 bg-danger-soft text-danger"}`}
        >
          {s.notice.kind === "ok" ? <CheckCircle2 aria-hidden className="mt-0.5 size-4" /> : <AlertTriangle aria-hidden className="mt-0.5 size-4" />}
          <span>{s.notice.text}</span>
        </div>
      )}
      {s.loading ? (
        <div className="flex items-center gap-2 py-10 text-sm text-muted">
          <Loader2 aria-hidden className="size-4 animate-spin" /> Loading settings...
        </div>
      ) : (
        <>
          <ProfileSection s={s} />
          <PlanSection s={s} />
          <WorkspaceSection s={s} />
          <NotificationSettingsPanel s={s} deps={deps} />
          <AgentSection s={s} />
          <KeysSection s={s} />
          <DiagnosticsSection s={s} />
          <AuditSection s={s} />
        </>
      )}
    </ScreenPage>
  );
}
