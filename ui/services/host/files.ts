/**
 * The guest side of the host's save dialog: a file the page made, or a PDF of the page,
 * saved where the user chooses. The host answers what the user did.
 */
import { invoke } from "./core";
import { bytesToBase64 } from "./http/base64";

export type SaveOutcome = "saved" | "cancelled";

function outcome(answer: unknown): SaveOutcome {
  return answer === "saved" ? "saved" : "cancelled";
}

export async function saveFile(fileName: string, bytes: Uint8Array): Promise<SaveOutcome> {
  return outcome(await invoke<string>("download.save", { fileName, data: bytesToBase64(bytes) }));
}

export async function printPageToPdf(fileName: string): Promise<SaveOutcome> {
  return outcome(await invoke<string>("print.pdf", { fileName }));
}
