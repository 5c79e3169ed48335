export type MessageTone = "error" | "warning" | "success" | "info";

export interface ScreenMessage {
  tone: MessageTone;
  text: string;
}

const TONES: Record<MessageTone, string> = {
  error: "border-danger/30 bg-danger-soft text-danger",
  warning: "border-warn/30 bg-warn-soft text-warn",
  success: "border-ok/30 bg-ok-soft text-ok",
  info: "border-line bg-surface-2 text-muted",
};

/**
 * The one message line of a screen. Errors are announced at once (role alert), other lines
 * politely; nothing is rendered while there is no message.
 */
export function MessageLine({ message, className = "" }: { message: ScreenMessage | null | undefined; className?: string }) {
  if (!message || !message.text) return null;
  return (
    <p
      role={message.tone === "error" || message.tone === "warning" ? "alert" : "status"}
      data-tone={message.tone}
      className={`rounded-lg border px-3 py-2 text-sm ${TONES[message.tone]} ${className}`}
    >
      {message.text}
    </p>
  );
}

/** A failure's own message, or the screen's fixed text when it has none. */
export function failureText(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  return fallback;
}
