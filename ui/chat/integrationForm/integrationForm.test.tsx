import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { ChatScreen } from "../screen/ChatScreen";
import { fakeServices, manualFrames } from "../../tests/fakes/chatFakes";
import type { IntegrationRecord } from "../../data";
import { createIntegrationFormExtension } from "./extension";
import { formError, initialForm, newIntegrationId, saveIntegration, type RegistryAccess } from "./saveIntegration";

function access(existing: IntegrationRecord[] = [{ id: "old", name: "Old", custom: "kept" }]) {
  const saved: IntegrationRecord[][] = [];
  const a: RegistryAccess = {
    workspace: async () => ({ userId: "u1", organisationId: "org1" }),
    load: vi.fn(async () => existing),
    save: vi.fn(async (_w, list) => void saved.push(list)),
    audit: vi.fn(async () => Promise.reject(new Error("audit down"))),
  };
  return { a, saved };
}

describe("saving an integration", () => {
  it("puts the new record first with an endpoint named after it, every credential as typed", async () => {
    const { a, saved } = access();
    const form = { ...initialForm({ name: " Sales API ", dataUrl: " https://api.test/orders ", clientId: "from-agent" }), clientSecret: " s3cret ", grantType: "password", username: " ann ", password: "pw" };
    expect(form.clientId).toBe("");
    expect(await saveIntegration(form, a, "id1")).toBe("Sales API");
    expect(saved[0][0]).toMatchObject({
      id: "id1", name: "Sales API", type: "custom", grantType: "password", clientSecret: " s3cret ", username: "ann", password: "pw",
      enabled: true, ai_feed_enabled: true, push_to_knowledge: true,
      endpoints: [{ id: "endpoint_id1", label: "Sales API", dataUrl: "https://api.test/orders", method: "GET", headers: [], responsePath: "data" }],
    });
    expect(saved[0][1]).toEqual({ id: "old", name: "Old", custom: "kept" });
  });

  it("saves nothing when the registry cannot be read", async () => {
    const { a } = access();
    a.load = vi.fn(async () => Promise.reject(new Error("Settings unavailable")));
    await expect(saveIntegration({ ...initialForm({ name: "X", dataUrl: "https://x" }) }, a)).rejects.toThrow("Settings unavailable");
    expect(a.save).not.toHaveBeenCalled();
  });

  it.each([
    [{ name: " ", dataUrl: "https://x" }, "Enter a name for this integration."],
    [{ name: "X", dataUrl: " " }, "Enter the endpoint URL to connect."],
    [{ name: "X", dataUrl: "https://x" }, ""],
  ])("checks %j", (proposal, error) => {
    expect(formError(initialForm(proposal))).toBe(error);
  });

  it("makes an agent id without a UUID generator", () => {
    const saved = globalThis.crypto;
    Object.defineProperty(globalThis, "crypto", { value: undefined, configurable: true });
    try {
      expect(newIntegrationId(1736424000000, () => 0.5)).toBe("agent_1736424000000_iiiiii");
    } finally {
      Object.defineProperty(globalThis, "crypto", { value: saved, configurable: true });
    }
  });
});

describe("the form in the conversation", () => {
  it("saves from the agent's question and tells the agent only the name", async () => {
    const { a, saved } = access([]);
    const { services, stream } = fakeServices({
      loadConversationMessages: async () => [
        { role: "assistant", content: "Let us connect it", interaction: { kind: "integration_setup", question: "Connect your CRM.", integration: { name: "CRM", dataUrl: "https://crm.test/api" } } },
      ],
    });
    const element = <ChatScreen services={services} env={manualFrames()} extensions={[createIntegrationFormExtension(a)]} />;
    const router = createMemoryRouter([{ path: "/c/:id", element }], { initialEntries: ["/c/c1"] });
    render(<RouterProvider router={router} />);
    expect(await screen.findByText("Secure integration setup")).toBeInTheDocument();
    expect(screen.getByText(/Connect your CRM\. Credentials below are saved directly/)).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText("Client secret"), { target: { value: "top-secret" } });
    fireEvent.click(screen.getByText("Save securely"));
    const turn = await stream.next();
    expect(turn.request.message).toBe(
      "I saved the secure configuration for CRM. Do not repeat any credentials. Tell me the safest next step to verify the connection and make its data available.",
    );
    expect(JSON.stringify(turn.request)).not.toContain("top-secret");
    expect(saved[0][0].clientSecret).toBe("top-secret");
    await waitFor(() => expect(screen.queryByText("Secure integration setup")).toBeNull());
  });
});
