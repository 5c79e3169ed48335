import { describe, expect, it, vi } from "vitest";
import { fakeEnv, fakeServices, tick } from "../../tests/fakes/chatFakes";
import { ChatSession } from "../turn/chatSession";
import { buildAttachmentContext, importedSourcesContext } from "./attachmentContext";
import { createAttachmentsExtension, importFlowOf } from "./extension";
import { ASK_WITHOUT_SAVING, type AttachmentsView } from "./importFlow";
import { wantsToSave } from "./saveIntent";
import { memoryFile, unreadableFile } from "../../data/fixtures/testFiles";
import type { Importer } from "./types";

const csvText = "region,revenue\nNorth,10\nSouth,20\n";
// jsdom's File cannot be read; the picker's files can, and so can these.
const csv = (name = "sales.csv", text = csvText) => memoryFile(name, text, "text/csv") as unknown as File;
const pdf = new File(["%PDF-1.4"], "notes.pdf", { type: "application/pdf" });

describe("wantsToSave", () => {
  it.each([
    ["Please save this to my workspace", true],
    ["import it", true],
    ["Add this to the knowledge base", true],
    ["index the document please", true],
    ["store the data", true],
    ["don't save this, just summarise", false],
    ["summarise it without importing anything", false],
    ["Do not upload. Save it later", false],
    ["what is in this file?", false],
    ["the workspace looks fine", false],
    ["   ", false],
  ])("%j → %s", (text, expected) => {
    expect(wantsToSave(text)).toBe(expected);
  });
});

describe("buildAttachmentContext", () => {
  it.each([
    ["used once", false, ["notes.pdf"], /^Attached file \(temporary analysis only — NOT saved\): sales\.csv/],
    ["saved by the service", true, ["sales.csv", "notes.pdf"], /^$/],
  ])("describes tables %s and uploads the rest", async (_n, allowUpload, uploaded, context) => {
    const result = await buildAttachmentContext([csv(), pdf], { allowUpload });
    expect(result.uploadFiles.map((f) => f.name)).toEqual(uploaded);
    expect(result.context).toMatch(context);
  });

  it("uploads a table it cannot read and cuts long descriptions", async () => {
    const broken = unreadableFile("gone.csv") as unknown as File;
    expect((await buildAttachmentContext([broken])).uploadFiles).toEqual([broken]);
    const { context } = await buildAttachmentContext([csv("a.csv"), csv("b.csv")], { maxChars: 100 });
    expect(context).toHaveLength(102);
    expect(context.endsWith("\n…")).toBe(true);
  });

  it("describes imported documents and tables", () => {
    const text = importedSourcesContext([
      { sourceName: "notes", rowCount: 0, headers: [], fields: [], preview: [], aiFeed: false, knowledge: true },
      { sourceName: "sales", rowCount: 2, storedRows: 2, integrationId: "int-1", headers: ["a"], fields: [], preview: [], aiFeed: true, knowledge: false },
    ]);
    expect(text).toMatch(/^Imported document \(already saved — do not upload it again\): notes\. AI Knowledge: indexed\./);
    expect(text).toContain("\n\nImported dataset (already saved — do not import it again): sales");
    expect(text).toContain("Integration id: int-1");
  });
});

function setup(importer: Partial<Importer> = {}) {
  const full: Importer = {
    importTableAsSource: vi.fn(async () => ({ integrationId: "int-1", storedRows: 2, rowCount: 2, headers: ["region", "revenue"] })),
    uploadKnowledgeDocument: vi.fn(async () => ({})),
    ...importer,
  };
  const { services, stream } = fakeServices();
  const session = new ChatSession(services, fakeEnv().env, [createAttachmentsExtension(full)]);
  session.attach();
  session.showConversation(null);
  const flow = importFlowOf(session)!;
  const draft = () => (session.getState().features.attachments as AttachmentsView | undefined)?.draft ?? null;
  return { session, stream, flow, draft, importer: full, s: () => session.getState() };
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await tick();
};

describe("the import card", () => {
  it.each([
    ["one CSV", [csv()], "data", { analytics: true, knowledge: false }],
    ["one PDF", [pdf], "data", { analytics: false, knowledge: true }],
    ["a CSV handed over for knowledge", [csv()], "knowledge", { analytics: false, knowledge: true }],
  ] as const)("opens for %s with its choices", async (_n, files, intent, choices) => {
    const { session, draft } = setup();
    session.showConversation(null);
    importFlowOf(session)!.openImportDraft([...files], "", intent);
    await settle();
    expect(draft()).toMatchObject({ ...choices, feed: false, busy: false, error: "" });
  });

  it("opens from a turn with files that was not evaluated, and from the address with its intent", async () => {
    const first = setup();
    first.session.addAttachments([csv()]);
    await first.session.sendTurn("What is in it?");
    expect(first.stream.streamChat).not.toHaveBeenCalled();
    expect(first.draft()?.question).toBe("What is in it?");
    expect(first.s().attachedFiles).toEqual([]);

    const { services } = fakeServices({ takePendingChatFiles: () => [csv()] });
    const session = new ChatSession(services, fakeEnv().env, [createAttachmentsExtension(first.importer)]);
    session.showConversation(null);
    session.handleAddress("?intent=knowledge&q=Summarise%20it");
    await settle();
    expect(session.getState().features.attachments).toMatchObject({ draft: { question: "Summarise it", analytics: false, knowledge: true } });
  });

  it("imports, announces with a dataset card and sends the question with the new sources once", async () => {
    const { session, stream, flow, draft, importer, s } = setup();
    flow.openImportDraft([csv()], "Top region?");
    await settle();
    expect(draft()?.files[0].profile?.rowCount).toBe(2);
    void flow.importDraftFiles();
    const turn = await stream.next();
    expect(importer.importTableAsSource).toHaveBeenCalledWith(expect.objectContaining({ name: "sales.csv" }), false, false);
    expect(s().messages[0]).toMatchObject({
      role: "assistant",
      content: "Imported **sales** — 2 of 2 rows, 2 fields · Analytics.\n\nClick a field below to ask about it, or ask your own question.",
      datasetCard: { sourceName: "sales", integrationId: "int-1", storedRows: 2 },
    });
    expect(draft()).toBeNull();
    expect(turn.request).toMatchObject({ message: "Top region?", files: [] });
    expect(turn.request.context).toContain("Imported dataset (already saved — do not import it again): sales");
    turn.cb.onComplete!({ conversationId: "" });
    void session.sendTurn("And the lowest?");
    expect((await stream.next()).request.context).toBe("");
  });

  it.each([
    ["a failed analytics import", { importTableAsSource: vi.fn(async () => Promise.reject(new Error("Registry full"))) }, "sales.csv: Registry full"],
    ["a failure without a message", { importTableAsSource: vi.fn(async () => Promise.reject(new Error(""))) }, "sales.csv: Import failed"],
  ])("stays open with the reason after %s", async (_n, importer, error) => {
    const { flow, draft } = setup(importer);
    flow.openImportDraft([csv()]);
    await settle();
    await flow.importDraftFiles();
    expect(draft()).toMatchObject({ busy: false, error });
  });

  it("tells of a failed knowledge upload in the message, and refuses to import with no choice", async () => {
    const { flow, draft, s } = setup({ uploadKnowledgeDocument: vi.fn(async () => Promise.reject(new Error(""))) });
    flow.openImportDraft([pdf]);
    await settle();
    flow.choose({ knowledge: false });
    await flow.importDraftFiles();
    expect(draft()?.error).toBe("Choose Analytics, AI Knowledge, or both.");
    flow.choose({ knowledge: true });
    await flow.importDraftFiles();
    expect(s().messages[0].content).toBe("Could not add **notes** to AI Knowledge.\n\nAI Knowledge: Could not upload to AI Knowledge.");
  });

  it("asks without saving for this turn only, and closes when its last file goes", async () => {
    const { flow, draft, stream } = setup();
    flow.openImportDraft([csv(), pdf]);
    await settle();
    void flow.askWithoutSaving();
    const turn = await stream.next();
    expect(turn.request).toMatchObject({ message: ASK_WITHOUT_SAVING, temporary: true });
    expect(turn.request.files?.map((f) => f.name)).toEqual(["notes.pdf"]);
    expect(turn.request.context).toMatch(/^Attached file \(temporary analysis only — NOT saved\): sales\.csv/);

    flow.openImportDraft([pdf]);
    flow.removeFile(0);
    expect(draft()).toBeNull();
  });
});
