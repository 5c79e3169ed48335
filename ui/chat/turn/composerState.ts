import type { ChatMode } from "../stream/types";
import { VERIFIED_KEY, type ChatEnv, type ChatServices, type ChatStore } from "./chatState";
import { MAX_ATTACHMENT_BYTES } from "./suggestions";
import type { SessionShared } from "./turnPipeline";

/** What the user prepares before a turn: text, attached files, mode, the human check. */
export class ComposerState {
  constructor(
    private readonly store: ChatStore,
    private readonly services: ChatServices,
    private readonly env: ChatEnv,
    private readonly shared: SessionShared,
  ) {}

  setComposerText(text: string): void {
    this.store.set({ composerText: text });
  }

  setDragging(dragging: boolean): void {
    if (this.store.getState().dragging !== dragging) this.store.set({ dragging });
  }

  dismissNotice(): void {
    this.store.set({ notice: "" });
  }

  markVerified(token: string | null): void {
    if (!token) return;
    try {
      this.env.sessionStorage?.setItem(VERIFIED_KEY, "1");
    } catch {
      // A failed write only means the check is asked again next session.
    }
    this.store.set({ humanVerified: true });
  }

  addAttachments(files: File[]): void {
    const refused = files.filter((f) => f.size > MAX_ATTACHMENT_BYTES);
    const accepted = files.filter((f) => f.size <= MAX_ATTACHMENT_BYTES);
    const attached = [...this.store.getState().attachedFiles];
    for (const file of accepted) {
      if (!attached.some((a) => a.name === file.name && a.size === file.size)) attached.push(file);
    }
    const patch: { attachedFiles: File[]; notice?: string } = { attachedFiles: attached };
    if (refused.length > 0) patch.notice = refused.map((f) => `${f.name} is larger than 20 MB`).join(", ");
    this.store.set(patch);
  }

  removeAttachment(index: number): void {
    this.store.set({ attachedFiles: this.store.getState().attachedFiles.filter((_, i) => i !== index) });
  }

  changeChatMode(mode: ChatMode): void {
    this.shared.modeChosenByUser = true;
    this.store.set({ mode });
    void this.services
      .currentUserId()
      .then((userId) => this.services.setSetting("agent_preferences", { defaultMode: mode }, { userId }))
      .catch(() => {});
  }
}
