import type { ChatCallbacks, ChatCompletion } from "./types";

type Payload = Record<string, unknown>;

const SESSION_EVENTS = new Set(["session.started", "session.completed", "interaction.required"]);

function text(value: unknown): string {
  return typeof value === "string" ? value : value == null ? "" : String(value);
}

function codeOf(body: Payload): string | undefined {
  return body.code == null || body.code === "" ? undefined : text(body.code);
}

/** Completion fields of a streamed "complete"/"done" event. */
export function streamedCompletion(payload: Payload, requestId: string): ChatCompletion {
  return {
    conversationId: text(payload.conversationId) || text(payload.conversation_id) || requestId,
    sources: payload.sources,
    toolResults: payload.toolResults,
    usage: (payload.usage as ChatCompletion["usage"]) ?? null,
    elapsedMs: (payload.elapsedMs as number | undefined) ?? null,
    agents: Array.isArray(payload.agents) ? payload.agents : [],
    richResponse: payload.richResponse ?? null,
    interaction: payload.interaction ?? null,
  };
}

/**
 * Dispatches the lines of one event stream to the callbacks. State belongs to one turn: the
 * current event name, the answer accumulated so far and whether a completion was reported.
 */
export { codeOf };

export class EventStreamDispatcher {
  private buffer = "";
  private eventName = "";
  private accumulated = "";
  completed = false;

  constructor(
    private readonly callbacks: ChatCallbacks,
    private readonly requestId: string,
  ) {}

  /** Feeds decoded text; complete lines are processed, the unterminated rest waits. */
  push(chunk: string): void {
    this.buffer += chunk;
    let newline = this.buffer.indexOf("\n");
    while (newline !== -1) {
      const line = this.buffer.slice(0, newline);
      this.buffer = this.buffer.slice(newline + 1);
      this.line(line.endsWith("\r") ? line.slice(0, -1) : line);
      newline = this.buffer.indexOf("\n");
    }
  }

  /** End of stream: a last line without its line feed is dropped, never half-read. */
  finish(): void {
    this.buffer = "";
    if (!this.completed) {
      this.completed = true;
      this.callbacks.onComplete?.({ conversationId: this.requestId });
    }
  }

  private line(line: string): void {
    if (line.startsWith("event:")) {
      this.eventName = line.slice(6).trim();
      return;
    }
    if (!line.startsWith("data:")) return;
    const raw = line.slice(5).trim();
    if (!raw) return;
    let parsed: unknown;
    try {
      parsed = JSON.parse(raw);
    } catch {
      return;
    }
    // A JSON null (or any non-object) is read as an empty payload.
    const payload: Payload = parsed && typeof parsed === "object" ? (parsed as Payload) : {};
    const type = text(payload.type) || text(payload.event) || this.eventName;
    this.dispatch(type, payload);
  }

  private dispatch(type: string, payload: Payload): void {
    const cb = this.callbacks;
    switch (type) {
      case "thinking":
        cb.onThinking?.();
        return;
      case "tool_start":
        cb.onToolStart?.(text(payload.tool));
        return;
      case "tool_complete":
        cb.onToolComplete?.(text(payload.tool), Boolean(payload.success));
        return;
      case "plan.created":
        cb.onEvent?.(type, payload);
        cb.onPlan?.({
          tools: Array.isArray(payload.tools) ? payload.tools.map(text) : [],
          maxIterations: payload.maxIterations as number | undefined,
        });
        return;
      case "tool.progress":
        cb.onEvent?.(type, payload);
        cb.onProgress?.({
          tool: payload.tool as string,
          status: payload.status as string,
          ok: payload.ok as boolean,
          elapsedMs: payload.elapsedMs as number,
          error: payload.error as string,
        });
        return;
      case "finding.created":
        cb.onEvent?.(type, payload);
        cb.onFinding?.({
          title: payload.title as string,
          severity: payload.severity as string,
          status: payload.status as string,
          tool: payload.tool as string,
        });
        return;
      case "message":
      case "token":
      case "delta": {
        const content = text(payload.content);
        if (!content) return;
        this.accumulated += content;
        cb.onToken?.(content);
        return;
      }
      case "complete":
      case "done":
        if (this.completed) return;
        this.completed = true;
        cb.onComplete?.(streamedCompletion(payload, this.requestId));
        return;
      case "error":
        this.completed = true;
        cb.onError?.(text(payload.error) || "The agent returned an error", codeOf(payload));
        return;
      default:
        if (SESSION_EVENTS.has(type)) {
          cb.onEvent?.(type, payload);
          return;
        }
        this.cumulative(payload);
    }
  }

  /** Services that resend the whole answer so far: pass on only what is new. */
  private cumulative(payload: Payload): void {
    const answer = text(payload.answer);
    if (!answer || this.completed) return;
    if (answer.length <= this.accumulated.length) return;
    const piece = answer.slice(this.accumulated.length);
    this.accumulated = answer;
    this.onToken(piece);
  }

  private onToken(piece: string): void {
    this.callbacks.onToken?.(piece);
  }
}
