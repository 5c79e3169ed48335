import type { ComponentType } from "react";
import type { ChatMode } from "../stream/types";
import type { ChatEnv, ChatServices, ChatState, ChatStore } from "./chatState";
import type { ChatSession } from "./chatSession";

export interface TurnOptions {
  regenerate?: boolean;
  filesOverride?: File[];
  allowUpload?: boolean;
  askOnly?: boolean;
  skipGate?: boolean;
  userMessage?: string;
  context?: string;
}

/** What a turn gets from the decision gate. */
export type GateResult =
  | { outcome: "unavailable" }
  | { outcome: "decision" }
  | { outcome: "proceed"; message?: string; files?: File[] };

/**
 * Where a feature plugs into the turn. Without any, a turn is never evaluated and its files go
 * with it as they are.
 */
export interface TurnHooks {
  gate?(turn: { text: string; files: File[]; options: TurnOptions; mode: ChatMode }): Promise<GateResult>;
  /** Opens the import card for files of a turn that could not be evaluated. */
  openImportDraft?(files: File[], question: string, intent?: "data" | "knowledge"): void;
  wantsToSave?(text: string): boolean;
  /** Description of imported sources not yet sent to the agent (marks them sent). */
  takeImportedSourcesContext?(): string;
  buildAttachmentContext?(files: File[], options: { allowUpload: boolean }): Promise<{ context: string; uploadFiles: File[] }>;
  setExecutionStatus?(conversationId: string, status: "completed" | "failed"): void;
  /** The first completed turn of a new conversation: move the unsaved draft to its id. */
  adoptConversation?(conversationId: string): void;
  /** Showing a conversation (or the unsaved one, with no id): restore its draft. */
  restoreConversation?(conversationId: string | null): void;
  /** Turn completed: release files and analyses held for a decision. */
  releaseHeld?(): void;
  /** New Chat: forget decisions, drafts, import card and imported sources. */
  resetForNewChat?(conversationId: string | null): void;
  /** The client's id for a new turn, sent with it so a second send of it is stored once. */
  clientMessageId?(): string;
  /**
   * A plain message while the service is known to be away: the feature keeps it to send later
   * and shows it. Null (at once, without waiting) when the turn goes on as usual.
   */
  holdTurn?(turn: HeldTurn): Promise<void> | null;
  /** A plain turn that reached no service: true when the feature keeps it to send later. */
  queueUnsent?(turn: HeldTurn): boolean;
}

/** A plain message (no files, no context) that may wait in the offline queue. */
export interface HeldTurn {
  text: string;
  clientId?: string;
  conversationId: string | null;
  mode: ChatMode;
}

export type PanelSlot = "decision" | "importCard" | "integrationSetup";

export interface PanelProps {
  session: ChatSession;
  state: ChatState;
}

export interface ExtensionPanel {
  slot: PanelSlot;
  Component: ComponentType<PanelProps>;
  /** Whether the panel has something to show; the screen orders the open ones. */
  isOpen(state: ChatState): boolean;
}

export interface DatasetCardProps {
  card: unknown;
  onAsk?(question: string): void;
}

/** One feature inside one chat screen: its hooks into the turn and what it draws. */
export interface ExtensionInstance {
  hooks?: TurnHooks;
  panels?: ExtensionPanel[];
  DatasetCard?: ComponentType<DatasetCardProps>;
}

export interface ExtensionContext {
  store: ChatStore;
  services: ChatServices;
  env: ChatEnv;
  session: ChatSession;
}

export interface ChatExtension {
  name: string;
  /** Called once per chat screen; the feature keeps its display state under its name in the store. */
  create(context: ExtensionContext): ExtensionInstance;
}

const registered: ChatExtension[] = [];

/** Each feature folder registers itself once when imported. */
export function registerChatExtension(extension: ChatExtension): void {
  const known = registered.find((e) => e.name === extension.name);
  if (known === extension) return;
  if (known) throw new Error(`A chat extension named "${extension.name}" is registered already`);
  registered.push(extension);
}

export function registeredChatExtensions(): readonly ChatExtension[] {
  return registered;
}

type Notify = "setExecutionStatus" | "adoptConversation" | "restoreConversation" | "releaseHeld" | "resetForNewChat";
const NOTIFY: readonly Notify[] = ["setExecutionStatus", "adoptConversation", "restoreConversation", "releaseHeld", "resetForNewChat"];

/**
 * One set of hooks for the turn: notifications reach every feature, the other hooks are answered
 * by the first feature that has them.
 */
export function combineHooks(instances: readonly ExtensionInstance[]): TurnHooks {
  const all = instances.map((i) => i.hooks ?? {});
  const combined: TurnHooks = {};
  const bound = (owner: TurnHooks, key: keyof TurnHooks) => {
    const f = owner[key] as ((...args: unknown[]) => unknown) | undefined;
    return f ? f.bind(owner) : undefined;
  };
  const first = <K extends keyof TurnHooks>(key: K): TurnHooks[K] => {
    const owner = all.find((h) => h[key]);
    return (owner ? bound(owner, key) : undefined) as TurnHooks[K];
  };
  combined.gate = first("gate");
  combined.openImportDraft = first("openImportDraft");
  combined.wantsToSave = first("wantsToSave");
  combined.takeImportedSourcesContext = first("takeImportedSourcesContext");
  combined.buildAttachmentContext = first("buildAttachmentContext");
  combined.clientMessageId = first("clientMessageId");
  combined.holdTurn = first("holdTurn");
  combined.queueUnsent = first("queueUnsent");
  for (const key of NOTIFY) {
    const listeners = all.map((h) => bound(h, key)).filter((f) => f) as ((...args: unknown[]) => void)[];
    if (listeners.length > 0) (combined as Record<Notify, unknown>)[key] = (...args: unknown[]) => listeners.forEach((f) => f(...args));
  }
  for (const key of Object.keys(combined) as (keyof TurnHooks)[]) if (!combined[key]) delete combined[key];
  return combined;
}
