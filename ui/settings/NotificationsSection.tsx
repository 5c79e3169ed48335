import { Bell, Mail, MessageCircle, Save, Send } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "../components";
import type { NotificationPreferences, Severity } from "../insights/preferences";
import { DEFAULT_BOT_NAME } from "../services/config";
import { botLink, type NotificationDeps } from "./notificationModel";
import { Section, hintClass, inputClass, labelClass } from "./parts";
import { useNotificationPanel, type NotificationPanelState } from "./useNotificationPanel";
import type { SettingsState } from "./useSettings";

const SAMPLE_ADDRESS = "alerts@yourcompany.com";
const amber = "text-xs text-warn";

function Readiness({ label, ready, text }: { label: string; ready: boolean; text: string }) {
  return (
    <p className={`text-xs ${ready ? "text-ok" : "text-muted"}`}>
      {label}: {ready ? text : "server not configured"}
    </p>
  );
}

function Switch({ label, hint, checked, disabled, onChange }: { label: string; hint?: string; checked: boolean; disabled: boolean; onChange(v: boolean): void }) {
  return (
    <label className="flex items-start gap-2 text-sm text-ink">
      <input type="checkbox" className="mt-1" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      <span className="flex flex-col">
        <span className="font-medium">{label}</span>
        {hint && <span className={hintClass}>{hint}</span>}
      </span>
    </label>
  );
}

function Block({ icon: Icon, title, enabled, children }: { icon: typeof Mail; title: string; enabled: ReactNode; children: ReactNode }) {
  return (
    <div role="group" aria-label={title} className="flex flex-col gap-2 border-t border-line pt-3">
      <div className="flex items-center justify-between">
        <span className="flex items-center gap-2 text-sm font-semibold text-ink">
          <Icon aria-hidden className="size-4" /> {title}
        </span>
        {enabled}
      </div>
      {children}
    </div>
  );
}

function EmailBlock({ n, accountEmail }: { n: NotificationPanelState; accountEmail: string }) {
  const p = n.preferences;
  const ready = n.channels?.email === true;
  const setEmail = (email: Partial<NotificationPreferences["email"]>) => ({ ...p, email: { ...p.email, ...email } });
  return (
    <Block
      icon={Mail}
      title="Email"
      enabled={<Switch label="Enabled" checked={p.email.enabled} disabled={n.locks.emailEnabled} onChange={(v) => void n.save(setEmail({ enabled: v }))} />}
    >
      <input
        type="email"
        aria-label="Email address"
        className={inputClass}
        placeholder={accountEmail || SAMPLE_ADDRESS}
        value={p.email.address}
        disabled={n.locks.emailAddress}
        onChange={(e) => n.edit(setEmail({ address: e.target.value }))}
      />
      <div className="flex flex-wrap items-center gap-3">
        <Button icon={Send} busy={n.testing === "email"} disabled={n.locks.testEmail} onClick={() => void n.test("email")}>
          Send test email
        </Button>
        {!ready && <span className={amber}>SMTP is not configured on the API server.</span>}
      </div>
    </Block>
  );
}

function TelegramBlock({ n }: { n: NotificationPanelState }) {
  const p = n.preferences;
  const ready = n.channels?.telegram === true;
  const bot = n.channels?.telegramBot || DEFAULT_BOT_NAME;
  const setTelegram = (telegram: Partial<NotificationPreferences["telegram"]>) => ({ ...p, telegram: { ...p.telegram, ...telegram } });
  return (
    <Block
      icon={MessageCircle}
      title="Telegram"
      enabled={
        <Switch label="Enabled" checked={p.telegram.enabled} disabled={n.locks.telegramEnabled} onChange={(v) => void n.save(setTelegram({ enabled: v }))} />
      }
    >
      <p className={hintClass}>
        1. Open{" "}
        <a href={botLink(bot)} target="_blank" rel="noopener noreferrer" className="text-accent">
          {bot}
        </a>{" "}
        in Telegram and press <strong>Start</strong>. 2. Click <strong>Find my chat</strong>.
      </p>
      <div className="flex flex-wrap items-center gap-2">
        <input
          aria-label="Telegram chat ID"
          className={`${inputClass} max-w-xs`}
          placeholder="Telegram chat ID"
          value={p.telegram.chatId}
          disabled={n.locks.chatId}
          onChange={(e) => n.edit(setTelegram({ chatId: e.target.value }))}
        />
        <Button icon={MessageCircle} busy={n.finding} disabled={n.locks.findChat} onClick={() => void n.findChats()}>
          Find my chat
        </Button>
      </div>
      {n.conflict && (
        <div className="flex flex-col gap-2 rounded-md border border-warn/30 bg-warn-soft p-3 text-sm text-warn">
          <p>
            The notification bot is currently attached to another integration. Switching it to Velmora removes that webhook so the agent can read your
            chat.
          </p>
          <div>
            <Button busy={n.relinking} disabled={n.locks.relink} onClick={() => void n.relink()}>
              Use this bot for Velmora notifications
            </Button>
          </div>
        </div>
      )}
      {n.chats.length > 1 && (
        <select
          aria-label="Telegram chat"
          className={`${inputClass} max-w-xs`}
          value={p.telegram.chatId}
          onChange={(e) => n.edit({ ...p, telegram: { enabled: true, chatId: e.target.value } })}
        >
          <option value="">Choose a Telegram chat…</option>
          {n.chats.map((c) => (
            <option key={String(c.id)} value={String(c.id)}>
              {c.title}
              {c.username ? ` (@${c.username})` : ""}
            </option>
          ))}
        </select>
      )}
      <div className="flex flex-wrap items-center gap-3">
        <Button icon={Send} busy={n.testing === "telegram"} disabled={n.locks.testTelegram} onClick={() => void n.test("telegram")}>
          Send test message
        </Button>
        {!ready && <span className={amber}>The bot token is not configured on the API server.</span>}
      </div>
    </Block>
  );
}

export function NotificationSettingsPanel({ s, deps }: { s: SettingsState; deps: NotificationDeps }) {
  const n = useNotificationPanel(s, deps);
  const p = n.preferences;
  const channels = n.channels;
  return (
    <Section
      title="Notifications"
      icon={Bell}
      actions={
        channels && (
          <div className="text-right" data-testid="channel-readiness">
            <Readiness label="Email" ready={channels.email} text="ready" />
            <Readiness label="Telegram" ready={channels.telegram} text={channels.telegramBot || "ready"} />
          </div>
        )
      }
    >
      <p className={hintClass}>Velmora checks for new insights and pushes them to the channels you choose.</p>
      <Switch
        label="Proactive insights and alerts"
        hint="The agent polls for new insights in the background."
        checked={p.proactive}
        disabled={n.locks.proactive}
        onChange={(v) => void n.save({ ...p, proactive: v })}
      />
      <Switch
        label="Desktop notifications"
        hint="Show a native notification when the agent finds something important."
        checked={p.native}
        disabled={n.locks.native}
        onChange={(v) => void n.save({ ...p, native: v })}
      />
      <label className={labelClass}>
        Minimum severity
        <select
          className={`${inputClass} max-w-xs`}
          value={p.minSeverity}
          disabled={n.locks.severity}
          onChange={(e) => void n.save({ ...p, minSeverity: e.target.value as Severity })}
        >
          <option value="low">Low and above — everything</option>
          <option value="medium">Medium and above — recommended</option>
          <option value="high">High only — critical issues</option>
        </select>
      </label>
      <EmailBlock n={n} accountEmail={s.data.email} />
      <TelegramBlock n={n} />
      <div className="flex flex-wrap items-center gap-3 border-t border-line pt-3">
        <Button variant="primary" icon={Save} busy={n.saving} disabled={n.locks.save} onClick={() => void n.save(p)}>
          Save notification settings
        </Button>
        <Button icon={Bell} busy={n.sendingDigest} disabled={n.locks.digest} onClick={() => void n.sendDigest()}>
          Send digest now
        </Button>
        <span className={hintClass}>Send today's unsent insights now</span>
      </div>
    </Section>
  );
}
