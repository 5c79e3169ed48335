import { useState } from "react";
import { Copy, ExternalLink, KeyRound } from "lucide-react";
import { Button } from "../components";
import { apiPost } from "../services/api";
import { PORTAL_URL } from "../services/config";
import { maskKey } from "./agentSettings";
import { copyKnowledgeKey } from "./keys";
import { Section, hintClass } from "./parts";
import type { SettingsState } from "./useSettings";

type CopyKey = () => Promise<boolean>;

export function KeysSection({ s, copyKey = () => copyKnowledgeKey(apiPost) }: { s: Pick<SettingsState, "data" | "say">; copyKey?: CopyKey }) {
  const keys = s.data.keys;
  const has = !!(keys?.datasetId || keys?.apiKey);
  const [copying, setCopying] = useState(false);
  const copy = async () => {
    setCopying(true);
    s.say(null);
    try {
      const ok = await copyKey();
      s.say(ok ? { kind: "ok", text: "API key copied to the clipboard." } : { kind: "error", text: "Could not copy the API key" });
    } catch {
      s.say({ kind: "error", text: "Could not copy the API key" });
    } finally {
      setCopying(false);
    }
  };
  return (
    <Section title="Agent & knowledge keys" icon={KeyRound}>
      {has ? (
        <dl className="grid grid-cols-1 gap-2 text-sm sm:grid-cols-2">
          <div>
            <dt className={hintClass}>Knowledge dataset</dt>
            <dd className="font-mono text-ink">{keys?.datasetId || "—"}</dd>
          </div>
          <div>
            <dt className={hintClass}>API key</dt>
            <dd className="flex items-center gap-2 font-mono text-ink">
              <span data-testid="masked-key">{maskKey(keys?.apiKey)}</span>
              {keys?.apiKey && (
                <Button variant="ghost" icon={Copy} busy={copying} className="px-2 py-1 font-sans" onClick={() => void copy()}>
                  Copy key
                </Button>
              )}
            </dd>
          </div>
          <div>
            <dt className={hintClass}>Document limit</dt>
            <dd className="text-ink">{keys?.maxDocuments ?? "—"}</dd>
          </div>
          <div>
            <dt className={hintClass}>Agent name</dt>
            <dd className="text-ink">{keys?.name || "Default agent"}</dd>
          </div>
        </dl>
      ) : (
        <p className="text-sm text-muted">No knowledge keys are provisioned for this account yet.</p>
      )}
      <a href={`${PORTAL_URL}/ai-settings`} target="_blank" rel="noopener noreferrer" className="inline-flex w-fit items-center gap-1 text-sm text-accent">
        Manage keys in the portal <ExternalLink aria-hidden className="size-3.5" />
      </a>
      <p className={hintClass}>Keys are provisioned centrally and used server-side; they are never stored in this app.</p>
    </Section>
  );
}
