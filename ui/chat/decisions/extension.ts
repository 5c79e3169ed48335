import { createElement } from "react";
import type { ChatSession } from "../turn/chatSession";
import type { ChatExtension, PanelProps } from "../turn/extensions";
import { DecisionFlow, DECISIONS, type DecisionDeps, type DecisionView } from "./decisionFlow";
import { DecisionPanel } from "./DecisionPanel";

const flows = new WeakMap<ChatSession, DecisionFlow>();

/** The decision flow of a chat screen, for callers outside its panel. */
export function decisionFlowOf(session: ChatSession): DecisionFlow | undefined {
  return flows.get(session);
}

/** The decision gate as a chat feature: its hooks into the turn and its panel. */
export function createDecisionsExtension(deps: DecisionDeps): ChatExtension {
  return {
    name: DECISIONS,
    create(ctx) {
      const flow = new DecisionFlow(ctx, deps);
      flows.set(ctx.session, flow);
      const Panel = ({ state }: PanelProps) => {
        const view = state.features[DECISIONS] as DecisionView | undefined;
        if (!view?.decision) return null;
        return createElement(DecisionPanel, {
          decision: view.decision,
          evaluating: state.evaluating,
          onAnswer: (id: string, label: string) => void flow.answerDecision(id, label),
          onDismiss: () => flow.dismiss(),
        });
      };
      return {
        hooks: flow.hooks(),
        panels: [
          {
            slot: "decision",
            Component: Panel,
            isOpen: (state) => Boolean((state.features[DECISIONS] as DecisionView | undefined)?.decision),
          },
        ],
      };
    },
  };
}
