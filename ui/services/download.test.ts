import { afterEach, describe, expect, it, vi } from "vitest";
import { saveDownload } from "./download";
import { printToPdf } from "./print";

type Call = [string, Record<string, unknown>];

function fakeHost(answer: unknown): Call[] {
  const calls: Call[] = [];
  (window as unknown as Record<string, unknown>).__VELMORA_INTERNALS__ = {
    invoke: async (op: string, args: Record<string, unknown>) => (calls.push([op, args]), answer),
  };
  return calls;
}

afterEach(() => {
  delete (window as unknown as Record<string, unknown>).__VELMORA_INTERNALS__;
  vi.restoreAllMocks();
});

describe("saveDownload and printToPdf in the desktop window", () => {
  it.each([
    ["text, as UTF-8", "Umsatz € 1", new TextEncoder().encode("Umsatz € 1")],
    ["bytes", new Uint8Array([0, 255, 10]), new Uint8Array([0, 255, 10])],
    ["a Blob", new Blob(["a,b\n1,2\n"]), new TextEncoder().encode("a,b\n1,2\n")],
  ])("hands %s to the host's save dialog and answers what the user chose", async (_kind, data, bytes) => {
    const calls = fakeHost("saved");
    await expect(saveDownload({ fileName: "report.md", mimeType: "text/markdown", data })).resolves.toBe("saved");
    expect(calls).toHaveLength(1);
    const [op, args] = calls[0];
    expect(op).toBe("download.save");
    expect(args.fileName).toBe("report.md");
    expect(Array.from(atob(String(args.data)), (c) => c.charCodeAt(0))).toEqual(Array.from(bytes));
  });

  it("reports a cancelled dialog, and a host failure as a failure", async () => {
    fakeHost("cancelled");
    await expect(saveDownload({ fileName: "r.md", mimeType: "text/markdown", data: "x" })).resolves.toBe("cancelled");
    await expect(printToPdf("r.pdf")).resolves.toBe("cancelled");
    (window as unknown as Record<string, unknown>).__VELMORA_INTERNALS__ = {
      invoke: async () => Promise.reject(Object.assign(new Error("disk full"), { code: "io" })),
    };
    await expect(saveDownload({ fileName: "r.md", mimeType: "text/markdown", data: "x" })).rejects.toMatchObject({ code: "io" });
  });

  it("prints through the host in the window and through the print dialog in the browser", async () => {
    const calls = fakeHost("saved");
    await expect(printToPdf("Sales Q3.pdf")).resolves.toBe("saved");
    expect(calls).toEqual([["print.pdf", { fileName: "Sales Q3.pdf" }]]);
    delete (window as unknown as Record<string, unknown>).__VELMORA_INTERNALS__;
    const print = vi.spyOn(window, "print").mockImplementation(() => {});
    await expect(printToPdf("Sales Q3.pdf")).resolves.toBe("saved");
    expect(print).toHaveBeenCalledOnce();
  });
});
