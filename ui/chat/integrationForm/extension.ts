import { createElement } from "react";
import type { ChatState } from "../turn/chatState";
import type { ChatExtension, PanelProps } from "../turn/extensions";
import { IntegrationSetupForm } from "./IntegrationSetupForm";
import type { RegistryAccess } from "./saveIntegration";

const followUp = (name: string) =>
  `I saved the secure configuration for ${name}. Do not repeat any credentials. Tell me the safest next step to verify the connection and make its data available.`;

const isSetup = (state: ChatState) =>
  state.pendingInteraction?.kind === "integration_setup" && Boolean(state.pendingInteraction.integration);

/** The agent's request to connect a system, answered by a form that keeps credentials out of the chat. */
export function createIntegrationFormExtension(access: RegistryAccess): ChatExtension {
  return {
    name: "integrationForm",
    create(ctx) {
      const Form = ({ state }: PanelProps) => {
        const interaction = state.pendingInteraction;
        if (!interaction) return null;
        return createElement(IntegrationSetupForm, {
          question: interaction.question,
          proposal: interaction.integration,
          access,
          onSaved: (name: string) => {
            ctx.store.set({ pendingInteraction: null });
            void ctx.session.sendTurn(followUp(name), { skipGate: true });
          },
        });
      };
      return { panels: [{ slot: "integrationSetup", Component: Form, isOpen: isSetup }] };
    },
  };
}
