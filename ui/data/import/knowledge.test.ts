import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeAppwrite } from "../../tests/fakes/appwrite";
import { listKnowledgeBases, uploadKnowledgeDocument } from "./knowledge";

const api = vi.hoisted(() => ({ apiPost: vi.fn() }));
vi.mock("../../services/appwrite", async () => (await import("../../tests/fakes/appwrite")).appwriteModuleMock());
vi.mock("../../services/api", () => api);

const pdf = () => new File([new Uint8Array([0x25, 0x50, 0x44, 0x46, 0xff])], "Q3 notes.pdf", { type: "application/pdf" });

function failSettingsLookup() {
  const real = fakeAppwrite.databases.listDocuments.getMockImplementation()!;
  fakeAppwrite.databases.listDocuments.mockImplementation(async (params) => {
    if (params.collectionId === "llm_user_settings") throw new Error("offline");
    return real(params);
  });
}

beforeEach(() => {
  fakeAppwrite.reset();
  api.apiPost.mockReset();
  fakeAppwrite.signIn("u1");
  fakeAppwrite.setMembership("u1", "org-1");
});

describe("uploadKnowledgeDocument", () => {
  it("sends the file whole as base64 to the user's dataset and returns the document id", async () => {
    fakeAppwrite.addDocument("llm_user_settings", { userId: "u1", dataset_id: "ds-old" });
    api.apiPost.mockResolvedValue({ document: { id: 42 } });
    expect(await uploadKnowledgeDocument(pdf())).toEqual({ documentId: "42", datasetId: "ds-old", sourceName: "Q3 notes.pdf" });
    expect(api.apiPost).toHaveBeenCalledWith("/agent/knowledge", {
      action: "uploadDocument",
      datasetId: "ds-old",
      fileName: "Q3 notes.pdf",
      mimeType: "application/pdf",
      base64: "JVBERv8=",
    });
  });

  it.each([
    ["nobody signed in", () => fakeAppwrite.signOut(), {}, "You need to be signed in to upload knowledge."],
    ["no workspace", () => fakeAppwrite.setMembership("u1", ""), {}, "Your workspace is not ready yet. Finish onboarding first."],
    ["no dataset", () => fakeAppwrite.addDocument("llm_user_settings", { userId: "u1", datasetId: "" }), {}, "No knowledge dataset is configured for this account. Set one up in the portal AI settings first."],
    ["a failed dataset lookup", failSettingsLookup, {}, "No knowledge dataset is configured for this account. Set one up in the portal AI settings first."],
    ["no document id", () => fakeAppwrite.addDocument("llm_user_settings", { userId: "u1", datasetId: "ds" }), { document: { id: "" } }, "Dify accepted the upload but returned no document id."],
  ])("%s fails with its message", async (_case, arrange, answer, message) => {
    arrange();
    api.apiPost.mockResolvedValue(answer);
    await expect(uploadKnowledgeDocument(pdf())).rejects.toThrow(message);
  });

  it("takes the answer's id when it has no document, and an octet stream for a file without a type", async () => {
    fakeAppwrite.addDocument("llm_user_settings", { userId: "u1", datasetId: "ds-1", dataset_id: "ds-old" });
    api.apiPost.mockResolvedValue({ id: "doc-9" });
    const result = await uploadKnowledgeDocument(new File(["x"], "raw.bin"));
    expect(result.documentId).toBe("doc-9");
    expect(api.apiPost.mock.calls[0][1]).toMatchObject({ datasetId: "ds-1", mimeType: "application/octet-stream" });
  });
});

describe("listKnowledgeBases", () => {
  it("keeps the user's documents that name a dataset, by datasetId only, named or else by dataset", async () => {
    fakeAppwrite.addDocument("llm_user_settings", { userId: "u1", datasetId: "ds-1", name: "Handbook" }, "kb1");
    fakeAppwrite.addDocument("llm_user_settings", { userId: "u1", dataset_id: "ds-old", name: "Old" }, "kb2");
    fakeAppwrite.addDocument("llm_user_settings", { userId: "u1", datasetId: "ds-3", name: "" }, "kb3");
    fakeAppwrite.addDocument("llm_user_settings", { userId: "u2", datasetId: "ds-4", name: "Theirs" }, "kb4");
    expect(await listKnowledgeBases()).toEqual([
      { id: "kb1", name: "Handbook", datasetId: "ds-1" },
      { id: "kb3", name: "ds-3", datasetId: "ds-3" },
    ]);
    fakeAppwrite.state.listFailure = new Error("offline");
    expect(await listKnowledgeBases()).toEqual([]);
  });
});
