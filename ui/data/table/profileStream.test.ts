import { Blob as NodeBlob } from "node:buffer";
import { describe, expect, it, vi } from "vitest";
import { random } from "../fixtures/testFiles";
import { decodeUtf8, parseCsv, sniffDelimiter } from "./csv";
import { buildDatasetProfile, CsvProfiler, profileCsvStreamAsText, profileCsvText } from "./profile";
import { CsvByteProfiler, profileCsvBuffers, profileCsvBytes, profileCsvSlices, profileCsvStream } from "./profileBytes";
import { readBlobInBuffers } from "./blobBuffers";
import { tableFromCsvText } from "./table";

// Pieces chosen to land quotes, CR/LF pairs, delimiters and multi-byte characters on cut edges.
const PIECES = ['"', '""', '"a"', '"b,c"', '"d\r\n"', ",", ";", "\t", "|", "\r\n", "\n", "\r", " ", "a", "x y", "12", "-3.5", "(7)", "$1,200",
  "2024-02-29", "yes", "é", "€", "😀", "\u00a0", "\u2028", "\ufeff"];

function randomCsvBytes(next: () => number): Uint8Array {
  const parts: string[] = [];
  if (next() < 0.3) parts.push("\ufeff");
  const count = Math.floor(next() * 120);
  for (let i = 0; i < count; i++) parts.push(PIECES[Math.floor(next() * PIECES.length)]);
  const bytes = new TextEncoder().encode(parts.join(""));
  // Now and then a byte that is no UTF-8 at all, or a character cut in half.
  if (bytes.length > 0 && next() < 0.2) bytes[Math.floor(next() * bytes.length)] = 0xff;
  return next() < 0.1 ? bytes.subarray(0, Math.max(0, bytes.length - 1)) : bytes;
}

/** The bytes cut into random chunks, decoded as a stream and read with tiny pieces. */
function streamed(bytes: Uint8Array, next: () => number) {
  const decoder = new TextDecoder("utf-8");
  const profiler = new CsvProfiler("s", 1 + Math.floor(next() * 16));
  for (let at = 0; at < bytes.length; ) {
    const size = 1 + Math.floor(next() * 9);
    profiler.push(decoder.decode(bytes.subarray(at, at + size), { stream: true }));
    at += size;
  }
  profiler.push(decoder.decode(), true);
  return profiler.finish();
}

/** Detaches a buffer, as freeing a slice does: any later read of it gives nothing. */
function detach(buffer: ArrayBuffer): void {
  structuredClone(buffer, { transfer: [buffer] });
}

/**
 * The bytes cut into random chunks and read as bytes, gathered into random small pieces; each
 * chunk is detached once the reader says it is done with it, and the profiler's own buffers once
 * it is done with them, as the slice road frees them.
 */
function streamedBytes(bytes: Uint8Array, next: () => number, maxChunk = 9, maxPiece = 16) {
  const profiler = new CsvByteProfiler("s", 1 + Math.floor(next() * maxPiece), detach);
  for (let at = 0; at < bytes.length; ) {
    const size = 1 + Math.floor(next() * maxChunk);
    const chunk = bytes.slice(at, at + size);
    profiler.push(chunk);
    if (!profiler.chunks.holds(chunk.buffer)) detach(chunk.buffer);
    at += size;
  }
  profiler.push(new Uint8Array(0), true);
  return profiler.finish();
}

const FIXTURES = [
  '\n\nid,,name,amount,when\n1,"a, b",x,"$1,200",2024-01-02\n2\n\n3,c,"multi\r\nline",(5),2023-05-06\n4,d,,n/a,\n',
  'a,"b ""x"", c",d\n1,2,3\n',
  "a,b\rc,d\r\n1,2\r\n",
  'h1,h2\n1,"unterminated\n2,3\n4,5',
  "\n  \n\t\na;b\n\n ; \nc;d\n",
  "__proto__,constructor\n1,2\n3,4\n",
  "a,a,b,a\n1,2,3,4\n5,6\n",
  "   \n",
  "",
];

/** The reading rules one character at a time, as plainly as they can be written. */
function referenceParse(text: string, delimiter: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = "";
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        field += '"';
        i++;
      } else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === delimiter) {
      row.push(field);
      field = "";
    } else if (c === "\n") {
      row.push(field);
      rows.push(row);
      row = [];
      field = "";
    } else if (c !== "\r") field += c;
  }
  if (field !== "" || row.length > 0) rows.push([...row, field]);
  return rows.filter((fields) => fields.some((f) => f.trim() !== ""));
}

describe("reading a CSV file piece by piece", () => {
  it("reads rows exactly as the character-by-character rules do", () => {
    const next = random(5);
    for (let i = 0; i < 3000; i++) {
      const text = decodeUtf8(randomCsvBytes(next));
      const delimiter = sniffDelimiter(text);
      expect(parseCsv(text, delimiter)).toStrictEqual(referenceParse(text, delimiter));
    }
  });

  it("gives the whole-text result over the fixtures and a fuzzed corpus, however the bytes are cut", () => {
    const next = random(20);
    const corpus: Uint8Array[] = FIXTURES.map((text) => new TextEncoder().encode(text));
    for (let i = 0; i < 1500; i++) corpus.push(randomCsvBytes(next));
    for (const bytes of corpus) {
      const text = decodeUtf8(bytes);
      const whole = profileCsvText("s", text);
      const table = tableFromCsvText(text);
      expect(whole).toStrictEqual(buildDatasetProfile("s", table.headers, table.rows));
      for (let cut = 0; cut < 3; cut++) expect(streamed(bytes, next)).toStrictEqual(whole);
      expect(profileCsvBytes("s", bytes)).toStrictEqual(whole);
      for (let cut = 0; cut < 3; cut++) expect(streamedBytes(bytes, next)).toStrictEqual(whole);
    }
  });

  it("profiles a byte stream like its whole text on both roads, and passes a read failure on", async () => {
    const text = "\ufeffid,amount\n" + Array.from({ length: 60_000 }, (_, i) => `${i},"€${i},5"`).join("\r\n");
    const bytes = new TextEncoder().encode(text);
    // Chunks of an odd size, so the euro signs' bytes are split between them.
    const chunked = () => {
      let at = 0;
      return new ReadableStream<Uint8Array>({
        pull(controller) {
          if (at >= bytes.length) return controller.close();
          controller.enqueue(bytes.slice(at, (at += 65_537)));
        },
      });
    };
    const whole = profileCsvText("s", text.slice(1));
    expect(await profileCsvStream("s", chunked())).toStrictEqual(whole);
    expect(await profileCsvStreamAsText("s", chunked())).toStrictEqual(whole);
    // Slices of an odd size too, the next one read while one is profiled, and with each one freed
    // once read (by detaching it, where the engine has no transfer of its own).
    expect(await profileCsvSlices("s", new NodeBlob([bytes]) as unknown as Blob, 65_537)).toStrictEqual(whole);
    const transfer = vi.fn(function (this: ArrayBuffer) {
      detach(this);
      return new ArrayBuffer(0);
    });
    // The prototype of the buffers the Blob gives, which may be another realm's.
    const proto = Object.getPrototypeOf(await new NodeBlob([]).arrayBuffer()) as ArrayBuffer;
    const own = Object.getOwnPropertyDescriptor(proto, "transfer");
    Object.defineProperty(proto, "transfer", { value: transfer, configurable: true });
    try {
      expect(await profileCsvSlices("s", new NodeBlob([bytes]) as unknown as Blob, 65_537, true)).toStrictEqual(whole);
      expect(transfer.mock.calls.length).toBeGreaterThan(1);
    } finally {
      if (own) Object.defineProperty(proto, "transfer", own);
      else delete (proto as { transfer?: unknown }).transfer;
    }
    // Through two buffers in turn; pieces larger than a buffer make the reader keep some, which must not be filled again.
    for (const pieceBytes of [100_000, 30_000]) {
      const profiler = new CsvByteProfiler("s", pieceBytes);
      expect(await readBlobInBuffers(new NodeBlob([bytes]) as unknown as Blob, profiler.chunks, 65_537)).toBe(true);
      expect(profiler.finish()).toStrictEqual(whole);
    }
    const failingStream = {
      size: 3 << 20,
      stream: () => new ReadableStream({ type: "bytes", pull: (controller) => controller.error(new DOMException("gone", "NotReadableError")) }),
    };
    await expect(profileCsvBuffers("s", failingStream as unknown as Blob)).rejects.toMatchObject({ name: "NotReadableError" });
    const failingSlice = { size: 3 << 20, slice: () => ({ arrayBuffer: () => Promise.reject(new DOMException("gone", "NotReadableError")) }) };
    await expect(profileCsvSlices("s", failingSlice as unknown as Blob)).rejects.toMatchObject({ name: "NotReadableError" });
    for (const road of [profileCsvStream, profileCsvStreamAsText]) {
      const failing = new ReadableStream<Uint8Array>({
        pull: (controller) => controller.error(new DOMException("gone", "NotReadableError")),
      });
      await expect(road("s", failing)).rejects.toMatchObject({ name: "NotReadableError" });
    }
  });
});

// Cells for columns long enough that the profiler settles each one's kind and stops counting its
// values, so every reader of a settled column (numbers, dates, "empty or not") sees these.
const COLUMN_CELLS: Record<string, { usual: string[]; odd: string[] }> = {
  number: {
    usual: ["12", "-3.5", "0", '"$1,234.50"', '"($1,200.00)"', '"980,00"', '"1.234,56"', "12%", "40"],
    odd: [" 7 ", "\u00a012\u00a0", "€5", "£-3", "12345678901234567", "0.12345678901234567890123", "123456789012345.5", "1e5", "",
      "  ", "n/a", '"5,)"', '"1,5,0"', '"1,234"', '"-0,75"', '"(1.234,56)"', '"4""2"', '"1\r\n2"', "1\r2", "-", ".5", "\ufeff3", "٣"],
  },
  date: {
    usual: ["2024-02-29", "2023-12-31", "1999-01-01", "2024-03-01T10:30:00Z", "2024/03/01"],
    odd: ["2023-02-29", "03/04/2024", "13/04/24", "5-Mar-2024", " 2024-01-05", "2024-1-5", "", "x", "2024-03-01\u00a0",
      "0001-01-01", "9999-12-31", "0001-01-01T12:00:00Z", "0001-01-01T00:00:00+01:00", "9999-12-31T12:00:00Z", "2024-13-01", "2024-03-01 9:05 PM", '"2024-""03"', "\ufeff2024-01-01", "2024-01-0é"],
  },
  flag: { usual: ["yes", "no", "TRUE", "false"], odd: [" Yes", "", "maybe", "\u2028", "no\u00a0"] },
  text: { usual: ["alpha", "bravo beta", '"a, b"', "é", "😀 x"], odd: ["", "  ", '"q ""x"""', "\ufeffa", "\u3000", '"x\r\ny"', "x\ry"] },
};

const BLANK_ROWS = ["", " ", ", , , ,", "\t,,,,", "\u00a0,,,,", '"",,, ,'];

function columnCsvBytes(next: () => number, rows: number): Uint8Array {
  // The first "text" column is shadowed by the last, as in a row map: its cells only count for "is the row blank?".
  const kinds = ["number", "date", "text", "flag", "text"];
  const lines = [kinds.join(",")];
  for (let r = 0; r < rows; r++) {
    const cells = kinds.map((kind) => {
      const { usual, odd } = COLUMN_CELLS[kind];
      const list = next() < 0.96 ? usual : odd;
      return list[Math.floor(next() * list.length)];
    });
    // Now and then a short, long or blank row, or one whose only visible cell is the shadowed one.
    const odd = next();
    if (odd < 0.01) lines.push(cells.slice(0, 2).join(","));
    else if (odd < 0.02) lines.push([...cells, "extra"].join(","));
    else if (odd < 0.03) lines.push(BLANK_ROWS[Math.floor(next() * BLANK_ROWS.length)]);
    else if (odd < 0.035) lines.push(["", " ", cells[2], "", ""].join(","));
    else lines.push(cells.join(","));
  }
  const bytes = new TextEncoder().encode(lines.join(next() < 0.5 ? "\n" : "\r\n"));
  // A few bytes that are no UTF-8, in cells of every column.
  for (let k = 0; k < 20; k++) {
    const at = Math.floor(next() * bytes.length);
    if (bytes[at] >= 0x30) bytes[at] = 0xc0 + Math.floor(next() * 64);
  }
  return bytes;
}

describe("reading a CSV file from its bytes", () => {
  it("gives the text road's profile over settled columns of every kind, however the bytes are cut", () => {
    const next = random(33);
    for (let file = 0; file < 4; file++) {
      const bytes = columnCsvBytes(next, 12_000);
      const whole = profileCsvText("s", decodeUtf8(bytes));
      expect(whole.fields.map((field) => field.kind)).toStrictEqual(["number", "date", "text", "boolean", "text"]);
      expect(profileCsvBytes("s", bytes)).toStrictEqual(whole);
      expect(streamedBytes(bytes, next, 5000, 4096)).toStrictEqual(whole);
    }
  });

  it("gives the text road's profile for fuzzed rows after the columns have settled", () => {
    const next = random(41);
    const prefix = columnCsvBytes(next, 12_000);
    const newline = new Uint8Array([0x0a]);
    for (let i = 0; i < 60; i++) {
      const tail = randomCsvBytes(next);
      const bytes = new Uint8Array(prefix.length + 1 + tail.length);
      bytes.set(prefix);
      bytes.set(newline, prefix.length);
      bytes.set(tail, prefix.length + 1);
      const whole = profileCsvText("s", decodeUtf8(bytes));
      expect(profileCsvBytes("s", bytes)).toStrictEqual(whole);
      expect(streamedBytes(bytes, next, 5000, 4096)).toStrictEqual(whole);
    }
  });
});
