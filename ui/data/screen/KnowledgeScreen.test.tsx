import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { Route, Routes } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { takePendingChatFiles } from "../../chat/records/pendingFiles";
import { fakeAppwrite } from "../../tests/fakes/appwrite";
import { fakeSettings } from "../../tests/fakes/settings";
import { renderAt } from "../../tests/fakes/router";
import { KnowledgeScreen } from "./KnowledgeScreen";

const api = vi.hoisted(() => ({ apiPost: vi.fn() }));
vi.mock("../../services/api", () => api);
vi.mock("../../services/appwrite", async () => (await import("../../tests/fakes/appwrite")).appwriteModuleMock());
vi.mock("../../services/settings", async (real) =>
  (await import("../../tests/fakes/settings")).settingsModuleMock(real as never),
);

const docs: Record<string, { id: string; name: string }[]> = {
  "ds-1": Array.from({ length: 12 }, (_, i) => ({ id: `d${i + 1}`, name: `report ${i + 1}.pdf` })),
  "ds-2": [{ id: "e1", name: "policy.docx" }],
};

function open(path = "/knowledge") {
  return renderAt(
    path,
    <Routes>
      <Route path="/knowledge" element={<KnowledgeScreen />} />
      <Route path="*" element={null} />
    </Routes>,
  );
}

beforeEach(() => {
  fakeAppwrite.reset();
  fakeSettings.reset();
  fakeAppwrite.signIn("u1");
  fakeAppwrite.setMembership("u1", "org-1");
  fakeAppwrite.addDocument("llm_user_settings", { userId: "u1", datasetId: "ds-1", name: "Handbook" }, "kb1");
  fakeAppwrite.addDocument("llm_user_settings", { userId: "u1", datasetId: "ds-2", name: "Policies" }, "kb2");
  api.apiPost.mockReset().mockImplementation(async (_path: string, body: { action: string; datasetId: string }) =>
    body.action === "listDocuments" ? { data: docs[body.datasetId] } : null,
  );
  takePendingChatFiles();
});

const feedBox = () => screen.getByRole("checkbox");

describe("KnowledgeScreen", () => {
  it("selects the first base, pages its documents and resets to page 1 on search", async () => {
    open();
    expect(await screen.findByText("12 documents in this knowledge base")).toBeInTheDocument();
    expect(screen.getAllByTestId("knowledge-document")).toHaveLength(10);
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.getByText("Page 2 of 2")).toBeInTheDocument();
    expect(screen.getAllByTestId("knowledge-document")).toHaveLength(2);
    fireEvent.change(screen.getByLabelText("Search knowledge documents"), { target: { value: "report 1" } });
    expect(screen.getByText("4 documents found")).toBeInTheDocument();
    expect(screen.queryByText(/^Page /)).toBeNull();
  });

  it("shows the preference of the selected base, not a late answer for the previous one", async () => {
    fakeSettings.put("ai_instruction:knowledge_base:ds-2", { ai_feed_enabled: false }, { organisationId: "org-1" });
    let releaseFirst!: () => void;
    const gate = new Promise<void>((resolve) => (releaseFirst = resolve));
    const real = fakeSettings.settingsList.getMockImplementation()!;
    fakeSettings.settingsList.mockImplementationOnce(async (filter, strict) => {
      await gate;
      return real(filter, strict);
    });
    open();
    await screen.findByText("12 documents in this knowledge base");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Policies/ })));
    await waitFor(() => expect(feedBox()).not.toBeChecked());
    await act(async () => releaseFirst());
    expect(feedBox()).not.toBeChecked();
    expect(screen.getByText("Show uploads to \u201cPolicies\u201d in the AI Feed")).toBeInTheDocument();
  });

  it("saves the preference per dataset and restores the box when the save fails", async () => {
    open();
    await screen.findByText("12 documents in this knowledge base");
    await waitFor(() => expect(feedBox()).toBeChecked());
    await act(async () => fireEvent.click(feedBox()));
    expect(fakeSettings.value("ai_instruction:knowledge_base:ds-1", { organisationId: "org-1" })).toEqual({
      datasetName: "Handbook",
      ai_feed_enabled: false,
      sync_to_knowledge: true,
    });
    fakeSettings.state.failWrites = new Error("");
    await act(async () => fireEvent.click(feedBox()));
    expect(feedBox()).not.toBeChecked();
    expect(screen.getByRole("alert")).toHaveTextContent("Could not save the AI Feed preference");
  });

  it("deletes a document only after confirmation, and keeps it when the service refuses", async () => {
    open();
    await screen.findByText("12 documents in this knowledge base");
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValue(true);
    fireEvent.click(screen.getByRole("button", { name: "Delete report 1.pdf" }));
    expect(confirm).toHaveBeenCalledWith("Delete \u201creport 1.pdf\u201d from this knowledge base? This cannot be undone.");
    expect(api.apiPost).not.toHaveBeenCalledWith("/agent/knowledge", expect.objectContaining({ action: "deleteDocument" }));

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Delete report 1.pdf" })));
    expect(api.apiPost).toHaveBeenCalledWith("/agent/knowledge", { action: "deleteDocument", datasetId: "ds-1", documentId: "d1" });
    expect(screen.getByText("11 documents in this knowledge base")).toBeInTheDocument();

    api.apiPost.mockRejectedValueOnce(new Error(""));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Delete report 2.pdf" })));
    expect(screen.getByRole("alert")).toHaveTextContent("Could not delete report 2.pdf");
    expect(screen.getByText("11 documents in this knowledge base")).toBeInTheDocument();
  });

  it("hands dropped files to the chat with both files pending", async () => {
    open();
    await screen.findByText("12 documents in this knowledge base");
    const files = [new File(["a"], "notes.pdf"), new File(["b"], "q3.xlsx")];
    await act(async () => fireEvent.drop(screen.getByTestId("knowledge-drop-zone"), { dataTransfer: { files } }));
    expect(decodeURIComponent(window.location.hash)).toBe(
      "#/?intent=knowledge&q=Summarise notes.pdf, q3.xlsx and highlight what stands out.",
    );
    expect(takePendingChatFiles()).toEqual(files);
  });

  it("opens a document found by search under its base and page, once", async () => {
    const linkedNames = () =>
      screen
        .getAllByTestId("knowledge-document")
        .filter((row) => row.getAttribute("aria-current") === "true")
        .map((row) => row.querySelector("p")?.textContent);
    const first = open("/knowledge?base=ds-2&document=e1");
    await waitFor(() => expect(linkedNames()).toEqual(["policy.docx"]));
    expect(screen.getByRole("button", { name: /Policies/ })).toHaveAttribute("aria-pressed", "true");
    expect(window.location.hash).toBe("#/knowledge");
    first.unmount();

    open("/knowledge?base=ds-1&document=d12");
    await waitFor(() => expect(linkedNames()).toEqual(["report 12.pdf"]));
    expect(screen.getByText("Page 2 of 2")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /Policies/ }));
    await screen.findByText("1 document in this knowledge base");
    expect(linkedNames()).toEqual([]);
  });

  it("says so when the document a search hit names is gone", async () => {
    open("/knowledge?base=ds-9&document=gone");
    expect(await screen.findByRole("alert")).toHaveTextContent("That document could not be found. It may have been deleted.");
    expect(screen.getByText("12 documents in this knowledge base")).toBeInTheDocument();
  });

  it("without a knowledge base points to the portal", async () => {
    fakeAppwrite.reset();
    fakeAppwrite.signIn("u1");
    open();
    expect(await screen.findByText(/No knowledge base configured yet\./)).toBeInTheDocument();
    expect(screen.getByRole("link", { name: /Set one up in the portal/ })).toHaveAttribute("href", expect.stringMatching(/\/ai-settings$/));
  });
});
