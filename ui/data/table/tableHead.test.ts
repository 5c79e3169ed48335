import { Blob as NodeBlob } from "node:buffer";
import { describe, expect, it } from "vitest";
import { memoryFile, random, unreadableFile, workbookFixture } from "../fixtures/testFiles";
import { profileFile } from "./profileFile";
import { readTable } from "./table";
import { readTableHead } from "./tableHead";

const PIECES = ['"', '""', '"a,b"', '"c\r\nd"', ",", ";", "\t", "\r\n", "\n", "\r", " ", "x", "12", "é", "😀", "__proto__"];

/** A file that counts the bytes read from it through slices. */
function countedFile(name: string, text: string) {
  // Node's Blob: the test environment's own has no arrayBuffer().
  const blob = new NodeBlob([text]);
  const read = { bytes: 0 };
  const slice = blob.slice.bind(blob);
  const file = Object.assign(blob, {
    name,
    slice: (from?: number, to?: number): NodeBlob => {
      const part = slice(from, to);
      read.bytes += part.size;
      return part;
    },
  });
  return { file, read };
}

describe("readTableHead", () => {
  it("gives readTable's headers, first rows and count over a fuzzed corpus, profiled or not", async () => {
    const next = random(9);
    for (let i = 0; i < 400; i++) {
      const text = Array.from({ length: Math.floor(next() * 200) }, () => PIECES[Math.floor(next() * PIECES.length)]).join("");
      const file = memoryFile("f.csv", text);
      const whole = await readTable(file);
      const limit = Math.floor(next() * 6);
      // Half of them profiled first, so the count comes from the profile.
      if (next() < 0.5) await profileFile(file);
      expect(await readTableHead(file, limit)).toStrictEqual({
        headers: whole.headers,
        rows: whole.rows.slice(0, limit),
        rowCount: whole.rows.length,
      });
    }
  });

  it("reads a profiled file only as far as the rows it needs, and a fresh one to the end", async () => {
    const text = "id,name\n" + Array.from({ length: 200_000 }, (_, i) => `${i},"n ${i}"`).join("\n") + "\n";
    const fresh = countedFile("big.csv", text);
    const all = await readTableHead(fresh.file, 3);
    expect(all).toMatchObject({ headers: ["id", "name"], rowCount: 200_000 });
    expect(fresh.read.bytes).toBe(fresh.file.size);

    const known = countedFile("big.csv", text);
    await profileFile(known.file);
    known.read.bytes = 0;
    const head = await readTableHead(known.file, 3);
    expect(head).toStrictEqual({ ...all, rows: [{ id: "0", name: "n 0" }, { id: "1", name: "n 1" }, { id: "2", name: "n 2" }] });
    expect(known.read.bytes).toBeLessThan(known.file.size / 4);
  });

  it("reads a workbook whole, and passes a read failure on", async () => {
    const book = workbookFixture("sales.xlsx");
    const whole = await readTable(book);
    expect(await readTableHead(book, 1)).toEqual({ headers: whole.headers, rows: whole.rows.slice(0, 1), rowCount: whole.rows.length });
    await expect(readTableHead(unreadableFile("gone.csv"), 5)).rejects.toMatchObject({ name: "NotReadableError" });
  });
});
