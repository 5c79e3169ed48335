import { AlertTriangle, RotateCcw, X } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type DragEvent, type ReactNode } from "react";
import { useLocation, useNavigate, useParams } from "react-router";
import { FoundMessage } from "../../search/FoundMessage";
import { useFoundMessage } from "../../search/useFoundMessage";
import { useChatShortcuts } from "../../shortcuts/useChatShortcuts";
import { MessageView } from "../message/MessageView";
import type { ChatMode } from "../stream/types";
import { ChatSession, type ChatEnv, type ChatServices, type ChatState } from "../turn/chatSession";
import { registeredChatExtensions, type ChatExtension, type PanelSlot } from "../turn/extensions";
import { ChatHeader } from "./ChatHeader";
import { Composer } from "./Composer";
import { EmptyState } from "./EmptyState";
import { InteractionPanel } from "./InteractionPanel";
import { ProgressBlock } from "./ProgressBlock";
import { spacedFrames } from "./refresh";
import "../chat.css";

export interface ChatScreenProps {
  services: ChatServices;
  /** The features plugged into the chat; the registered ones unless given. */
  extensions?: readonly ChatExtension[];
  /** Overrides of the screen's environment (display refresh scheduling) for measurements. */
  env?: Partial<ChatEnv>;
  /** The human-verification widget; called with the screen's success handler. */
  renderVerification?(onToken: (token: string | null) => void): ReactNode;
}

/** How often a streaming answer is drawn again at most. */
const STREAM_REFRESH_MS = 100;

function safeSessionStorage(): Storage | undefined {
  try {
    return window.sessionStorage;
  } catch {
    return undefined;
  }
}

/**
 * The main screen, mounted once for "/", "/ask" and "/c/:id": moving between them keeps its
 * state and only changes the conversation id.
 */
export function ChatScreen(props: ChatScreenProps) {
  const { services, extensions, env, renderVerification } = props;
  const navigate = useNavigate();
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  const { id } = useParams();
  const location = useLocation();

  const [session] = useState(() => {
    const frames = spacedFrames(STREAM_REFRESH_MS);
    return new ChatSession(
      services,
      {
        navigate: (path, { replace }) => navigateRef.current(path, { replace }),
        requestFrame: frames.requestFrame,
        cancelFrame: frames.cancelFrame,
        now: () => Date.now(),
        sessionStorage: safeSessionStorage(),
        ...env,
      },
      extensions ?? registeredChatExtensions(),
    );
  });
  const state = useSyncExternalStore(session.subscribe, session.getState);

  useEffect(() => session.attach(), [session]);
  useChatShortcuts(session);

  const conversationId = id ?? null;
  useEffect(() => {
    session.showConversation(conversationId);
  }, [session, conversationId]);

  useEffect(() => {
    if (!location.search) return;
    const replacement = session.handleAddress(location.search);
    if (replacement !== null) navigate(replacement, { replace: true });
  }, [session, location.search, navigate]);

  const found = useFoundMessage(conversationId, location.search, state.messages.length);
  const holdsScroll = found.holdsScroll;
  const end = useRef<HTMLDivElement>(null);
  const conversation = useRef<HTMLDivElement>(null);
  // Set while an answer streams into view, until it has finished.
  const following = useRef(false);
  const streaming = Boolean(state.streamingText);
  // What the view last scrolled for: the conversation's content and progress.
  const scrolledFor = useRef<unknown[]>([]);
  useEffect(() => {
    const followed = following.current;
    if (!streaming) following.current = false;
    const cause = [state.messages, state.thinking, state.activeTools, streaming];
    const moved = cause.some((value, i) => value !== scrolledFor.current[i]);
    scrolledFor.current = cause;
    // A message opened from a search stays in view until the conversation moves on.
    if (holdsScroll()) return;
    // Only the address changed (a new conversation took its id as its answer finished): the end
    // is in view already, and a smooth scroll there would draw the long answer again.
    if (!moved) return;
    const el = conversation.current;
    // The view follows a stream to its end at once, and keeps the finished answer there the same
    // way: a smooth scroll would draw the long answer again on every frame of its animation.
    if (followed && el) el.scrollTop = el.scrollHeight;
    else end.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
  }, [state.messages, state.thinking, state.activeTools, streaming, holdsScroll]);
  // A streaming answer grows on every refresh: a smooth scroll started each time would animate
  // all the time. The end is brought into view at once, before the frame that draws the refresh:
  // a scroll on the frame after would draw the whole view a second time (the text grown below
  // the fold, then the view moved to it). Reading the height lays the refresh out now; the frame
  // then only paints it.
  useLayoutEffect(() => {
    const el = conversation.current;
    if (!state.streamingText || !el || holdsScroll()) return;
    following.current = true;
    el.scrollTop = el.scrollHeight;
  }, [state.streamingText, holdsScroll]);

  const onDragOver = useCallback(
    (e: DragEvent) => {
      if (!Array.from(e.dataTransfer?.types ?? []).includes("Files")) return;
      e.preventDefault();
      session.setDragging(true);
    },
    [session],
  );
  const onDragLeave = useCallback(
    (e: DragEvent) => {
      // Moving between the screen's own parts is not leaving it.
      if (e.currentTarget.contains(e.relatedTarget as Node | null)) return;
      session.setDragging(false);
    },
    [session],
  );
  const onDrop = useCallback(
    (e: DragEvent) => {
      e.preventDefault();
      session.setDragging(false);
      const files = Array.from(e.dataTransfer?.files ?? []);
      if (files.length) session.addAttachments(files);
    },
    [session],
  );

  const ask = useCallback((q: string) => void session.sendTurn(q), [session]);
  // The header and composer keep their props between refreshes of a streaming answer, so they
  // are not rendered again on each one.
  const changeMode = useCallback((m: ChatMode) => session.changeChatMode(m), [session]);
  const startNewChat = useCallback(() => session.startNewChat(), [session]);
  const readComposerText = useCallback(() => session.getState().composerText, [session]);
  const setComposerText = useCallback((t: string) => session.setComposerText(t), [session]);
  const send = useCallback(() => void session.sendTurn(), [session]);
  const stop = useCallback(() => session.stop(), [session]);
  const attach = useCallback((files: File[]) => session.addAttachments(files), [session]);
  const removeAttachment = useCallback((i: number) => session.removeAttachment(i), [session]);
  const verification = useMemo(
    () => (!state.humanVerified && renderVerification ? renderVerification((t) => session.markVerified(t)) : undefined),
    [state.humanVerified, renderVerification, session],
  );
  // The running answer is shown where the finished message will be, under the key it will have,
  // so finishing keeps every block already drawn.
  const shown = state.streamingText ? [...state.messages, { role: "assistant" as const, content: state.streamingText }] : state.messages;
  const quiet = !state.sending && !state.thinking && !state.streamingText;
  const decision = openPanels(session, state, "decision");
  const importCard = openPanels(session, state, "importCard");
  const integrationSetup = openPanels(session, state, "integrationSetup");
  const DatasetCard = session.extensions.find((e) => e.DatasetCard)?.DatasetCard;
  // Kept between renders, so the messages already shown are not rendered again on each refresh.
  const renderDatasetCard = useMemo(
    () => (DatasetCard ? (card: unknown, onAsk?: (q: string) => void) => <DatasetCard card={card} onAsk={onAsk} /> : undefined),
    [DatasetCard],
  );
  const showEmpty =
    state.messages.length === 0 && !state.streamingText && !state.thinking && !state.evaluating && !importCard && !decision;
  const showProgress =
    state.thinking || state.evaluating || state.activeTools.length > 0 || (state.sending && !state.streamingText);

  return (
    <div
      className="relative flex h-full min-h-0 flex-col bg-canvas"
      data-testid="chat-screen"
      onDragOver={onDragOver}
      onDragEnter={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
    >
      {state.dragging && (
        <div className="pointer-events-none absolute inset-0 z-20 flex flex-col items-center justify-center gap-1 border-2 border-dashed border-accent bg-accent-soft/90">
          <div className="text-lg font-semibold text-accent">Drop files to attach</div>
          <div className="text-sm text-muted">CSV, Excel, PDF, images — up to 20 MB each</div>
        </div>
      )}
      <ChatHeader
        mode={state.mode}
        sessionTokens={state.sessionTokens}
        onMode={changeMode}
        onNewChat={startNewChat}
      />
      {state.notice && (
        <div role="alert" className="flex items-center gap-2 border-b border-warn/30 bg-warn-soft px-4 py-2 text-sm text-warn">
          <AlertTriangle size={15} aria-hidden="true" className="shrink-0" />
          <span className="flex-1">{state.notice}</span>
          <button type="button" title="Dismiss" aria-label="Dismiss" onClick={() => session.dismissNotice()} className="icon-btn !text-warn">
            <X size={14} />
          </button>
        </div>
      )}
      <div ref={conversation} className="min-h-0 flex-1 overflow-y-auto" data-testid="conversation">
        {showEmpty ? (
          <EmptyState companyName={state.companyName} suggestions={state.suggestions} onPick={ask} />
        ) : (
          <div className="mx-auto flex w-full max-w-3xl flex-col gap-6 px-4 py-6 sm:px-6">
            {shown.map((m, i) => (
              <FoundMessage key={i} index={i} found={found.index === i}>
                <MessageView
                  message={m}
                  portalUrl={services.portalUrl}
                  onAsk={ask}
                  renderDatasetCard={renderDatasetCard}
                  streaming={i === state.messages.length}
                />
              </FoundMessage>
            ))}
            {decision && quiet && decision}
            {importCard && !decision && !state.pendingInteraction && quiet && importCard}
            {state.pendingInteraction && quiet && (integrationSetup ?? (
              <InteractionPanel interaction={state.pendingInteraction} onOption={(o) => session.answerInteraction(o)} />
            ))}
            {showProgress && (
              <ProgressBlock
                evaluating={state.evaluating}
                activeTools={state.activeTools}
                thinking={state.thinking}
                turnMode={state.turnMode}
                plan={state.plan}
                toolProgress={state.toolProgress}
                findings={state.findings}
                turnStartedAt={state.turnStartedAt}
              />
            )}
          </div>
        )}
        {/* Below the messages' column, where the column's last gap would put it: added to the
            column in the same update as the answer's last words, it had WebKit lay the whole
            answer out again, two and a half times (about 60 ms for a 50 KB answer). */}
        {!showEmpty && state.lastQuestion && quiet && (
          <div className="mx-auto flex w-full max-w-3xl justify-center px-4 pb-6 sm:px-6">
            <button
              type="button"
              onClick={() => session.regenerate()}
              className="flex items-center gap-1.5 rounded-lg border border-line bg-surface px-3 py-1.5 text-xs font-medium text-muted hover:text-ink"
            >
              <RotateCcw size={13} aria-hidden="true" />
              Regenerate
            </button>
          </div>
        )}
        <div ref={end} />
      </div>
      <Composer
        text={state.composerText}
        readText={readComposerText}
        files={state.attachedFiles}
        sending={state.sending}
        thinking={state.thinking}
        canSend={state.humanVerified && !state.sending && !state.evaluating}
        verification={verification}
        onText={setComposerText}
        onSend={send}
        onStop={stop}
        onAttach={attach}
        onRemove={removeAttachment}
      />
    </div>
  );
}

/** The open panels of one slot, in the order the features were registered; null when none is open. */
function openPanels(session: ChatSession, state: ChatState, slot: PanelSlot): ReactNode {
  const open = session.extensions.flatMap((e) => e.panels ?? []).filter((p) => p.slot === slot && p.isOpen(state));
  if (open.length === 0) return null;
  return open.map(({ Component }, i) => <Component key={i} session={session} state={state} />);
}
