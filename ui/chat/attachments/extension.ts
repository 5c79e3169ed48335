import { createElement } from "react";
import type { ChatSession } from "../turn/chatSession";
import type { ChatExtension, DatasetCardProps, PanelProps } from "../turn/extensions";
import { buildAttachmentContext } from "./attachmentContext";
import { DatasetCard } from "./DatasetCard";
import { ImportDraftCard } from "./ImportDraftCard";
import { ATTACHMENTS, ImportFlow, type AttachmentsView } from "./importFlow";
import { wantsToSave } from "./saveIntent";
import type { ImportedSource, Importer, ImportIntent } from "./types";

const flows = new WeakMap<ChatSession, ImportFlow>();

/** The import flow of a chat screen, for callers outside its card. */
export function importFlowOf(session: ChatSession): ImportFlow | undefined {
  return flows.get(session);
}

const viewOf = (state: PanelProps["state"]) => state.features[ATTACHMENTS] as AttachmentsView | undefined;

/** Attached files as a chat feature: the three roads, the import card and the dataset card. */
export function createAttachmentsExtension(importer: Importer): ChatExtension {
  return {
    name: ATTACHMENTS,
    create(ctx) {
      const flow = new ImportFlow(ctx, importer);
      flows.set(ctx.session, flow);
      const Card = ({ state }: PanelProps) => {
        const draft = viewOf(state)?.draft;
        if (!draft) return null;
        return createElement(ImportDraftCard, {
          draft,
          onChoose: (change) => flow.choose(change),
          onRemove: (i: number) => flow.removeFile(i),
          onImport: () => void flow.importDraftFiles(),
          onAskWithoutSaving: () => void flow.askWithoutSaving(),
        });
      };
      const Dataset = ({ card, onAsk }: DatasetCardProps) => createElement(DatasetCard, { source: card as ImportedSource, onAsk });
      return {
        hooks: {
          wantsToSave,
          buildAttachmentContext: (files, options) => buildAttachmentContext(files, options),
          openImportDraft: (files, question, intent) => flow.openImportDraft(files, question, intent as ImportIntent),
          takeImportedSourcesContext: () => flow.takeImportedSourcesContext(),
          resetForNewChat: () => flow.reset(),
        },
        panels: [{ slot: "importCard", Component: Card, isOpen: (state) => Boolean(viewOf(state)?.draft) }],
        DatasetCard: Dataset,
      };
    },
  };
}
