import { act, fireEvent, screen, within } from "@testing-library/react";
import { Route, Routes } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeAppwrite } from "../../tests/fakes/appwrite";
import { fakeSettings } from "../../tests/fakes/settings";
import { renderAt } from "../../tests/fakes/router";
import { IntegrationsScreen } from "./IntegrationsScreen";
import { NOT_LOADED_MESSAGE } from "./registryQueue";

const api = vi.hoisted(() => ({ apiPost: vi.fn() }));
vi.mock("../../services/api", () => api);
vi.mock("../../services/appwrite", async () => (await import("../../tests/fakes/appwrite")).appwriteModuleMock());
vi.mock("../../services/settings", async (real) =>
  (await import("../../tests/fakes/settings")).settingsModuleMock(real as never),
);

const ME = { userId: "u1", organisationId: "org-1" };
const sage = { id: "int1", name: "Sage", type: "sage", enabled: true, endpoints: [{ id: "e1", label: "Orders", method: "GET" }], vendor: { keep: true } };
const file = { id: "file_1", name: "sales", type: "csv", endpoints: [] };
const stored = () => fakeSettings.value("integrations_config", ME) as Record<string, unknown>[];
const audits = () => api.apiPost.mock.calls.filter((c) => c[0] === "/agent/audit").map((c) => c[1]);

function open() {
  return renderAt(
    "/integrations",
    <Routes>
      <Route path="/integrations" element={<IntegrationsScreen />} />
      <Route path="*" element={null} />
    </Routes>,
  );
}

async function opened() {
  open();
  return screen.findAllByTestId("integration-card");
}

beforeEach(() => {
  fakeAppwrite.reset();
  fakeSettings.reset();
  fakeAppwrite.signIn("u1");
  fakeAppwrite.setMembership("u1", "org-1");
  fakeSettings.put("integrations_config", [sage, file], ME);
  api.apiPost.mockReset().mockResolvedValue({});
});

describe("IntegrationsScreen", () => {
  it("lists the registry; a file import has no endpoints and no jobs to run", async () => {
    const [sageCard, fileCard] = await opened();
    expect(sageCard).toHaveTextContent("enabled");
    expect(within(sageCard).getByRole("button", { name: "Test" })).toBeEnabled();
    expect(fileCard).toHaveTextContent("csv · No endpoints · last synced never");
    for (const name of ["Test", "Fetch", "Sync"]) expect(within(fileCard).getByRole("button", { name })).toBeDisabled();
  });

  it("a new integration goes at the end with its blank endpoint dropped, and is audited as saved", async () => {
    await opened();
    fireEvent.click(screen.getByRole("button", { name: "New integration" }));
    const editor = screen.getByRole("region", { name: "Integration editor" });
    fireEvent.change(within(editor).getByLabelText("Name"), { target: { value: "  ERP " } });
    fireEvent.change(within(editor).getByLabelText("Type"), { target: { value: "sage" } });
    expect(within(editor).getByLabelText("Grant type")).toHaveValue("password");
    fireEvent.change(within(editor).getByLabelText("Type"), { target: { value: "sap" } });
    expect(within(editor).getByLabelText("Grant type")).toHaveValue("client_credentials");
    fireEvent.change(within(editor).getAllByLabelText("Data URL")[0], { target: { value: "https://erp.example/orders" } });
    fireEvent.click(within(editor).getByRole("button", { name: "Add endpoint" }));
    await act(async () => fireEvent.click(within(editor).getByRole("button", { name: "Save" })));

    const list = stored();
    expect(list.map((r) => r.id)).toEqual(["int1", "file_1", expect.stringMatching(/^[0-9a-z]{8}$/)]);
    expect(list[0]).toEqual(sage);
    expect(list[2]).toMatchObject({ name: "ERP", type: "sap", endpoints: [{ dataUrl: "https://erp.example/orders" }] });
    expect(audits()).toEqual([
      { action: "integration.config_save", resource: "ERP", summary: "Integration configuration saved from the agent", status: "completed" },
    ]);
    expect(screen.queryByRole("region", { name: "Integration editor" })).toBeNull();
  });

  it("after a failed load nothing is written, and the user is told why", async () => {
    fakeSettings.state.failReads = new Error("Cannot reach the Velmora API.");
    open();
    expect(await screen.findByRole("alert")).toHaveTextContent("Cannot reach the Velmora API.");
    fireEvent.click(screen.getByRole("button", { name: "New integration" }));
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "ERP" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
    expect(screen.getByRole("alert")).toHaveTextContent(NOT_LOADED_MESSAGE);
    expect(fakeSettings.settingsUpsert).not.toHaveBeenCalled();
  });

  it("a fetch with a failed endpoint shows the red line and stores the error", async () => {
    api.apiPost.mockImplementation(async (path: string) =>
      path === "/integrations/sync"
        ? { syncedAt: "2026-02-01T12:00:00.000Z", results: [{ endpointId: "e1", ok: false, error: "timeout" }] }
        : {},
    );
    const [card] = await opened();
    await act(async () => fireEvent.click(within(card).getByRole("button", { name: "Fetch" })));
    const line = within(card).getByTestId("integration-result");
    expect(line).toHaveTextContent("Fetched and stored 0 record(s); 1 endpoint(s) failed: timeout");
    expect(line).toHaveAttribute("data-ok", "false");
    expect(stored()[0]).toMatchObject({ lastSyncStatus: "error", vendor: { keep: true } });
    expect(api.apiPost).toHaveBeenCalledWith("/integrations/sync", { integrationId: "int1" });
    expect(audits()).toEqual([]);
  });

  it("disabling and deleting are audited; deleting the record in the editor closes it", async () => {
    const [card] = await opened();
    await act(async () => fireEvent.click(within(card).getByRole("button", { name: "Disable" })));
    expect(stored()[0].enabled).toBe(false);
    fireEvent.click(within(screen.getAllByTestId("integration-card")[0]).getByRole("button", { name: "Edit" }));
    expect(screen.getByText("Edit integration")).toBeInTheDocument();

    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    await act(async () => fireEvent.click(within(screen.getAllByTestId("integration-card")[0]).getByRole("button", { name: "Delete" })));
    expect(confirm).toHaveBeenCalledWith('Delete "Sage"? This removes its configuration from your workspace.');
    expect(stored().map((r) => r.id)).toEqual(["file_1"]);
    expect(screen.queryByRole("region", { name: "Integration editor" })).toBeNull();
    expect(audits().map((a) => [a.action, a.summary])).toEqual([
      ["integration.disable", "Integration disabled"],
      ["integration.config_delete", "Integration configuration removed"],
    ]);
  });

  it("a knowledge sync sends the organisation, stores its outcome and is audited", async () => {
    api.apiPost.mockImplementation(async (path: string) => (path === "/integrations/sync-knowledge" ? { created: 8, failed: 2 } : {}));
    const [card] = await opened();
    await act(async () => fireEvent.click(within(card).getByRole("button", { name: "Sync" })));
    expect(api.apiPost).toHaveBeenCalledWith("/integrations/sync-knowledge", { integrationId: "int1", organisationId: "org-1" });
    expect(within(card).getByTestId("integration-result")).toHaveTextContent("Synced 8/10 records to the knowledge base, 2 failed.");
    expect(stored()[0]).toMatchObject({ lastKbSyncStatus: "error", lastKbSyncMessage: "2 of 10 failed" });
    expect(audits()).toEqual([
      { action: "integration.knowledge_sync", resource: "Sage", summary: "Synced 8/10 records to knowledge; 2 failed", status: "completed" },
    ]);
  });
});
