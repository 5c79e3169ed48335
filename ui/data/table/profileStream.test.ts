import { describe, expect, it } from "vitest";
import { decodeUtf8, parseCsv, sniffDelimiter } from "./csv";
import { buildDatasetProfile, CsvProfiler, profileCsvStream, profileCsvText } from "./profile";
import { tableFromCsvText } from "./table";

function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Pieces chosen to land quotes, CR/LF pairs, delimiters and multi-byte characters on cut edges.
const PIECES = ['"', '""', '"a"', '"b,c"', '"d\r\n"', ",", ";", "\t", "|", "\r\n", "\n", "\r", " ", "a", "x y", "12", "-3.5", "(7)", "$1,200",
  "2024-02-29", "yes", "é", "€", "😀", "\u00a0", "\u2028"];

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
    }
  });

  it("profiles a byte stream like its whole text, and passes a read failure on", async () => {
    const text = "\ufeffid,amount\n" + Array.from({ length: 60_000 }, (_, i) => `${i},"€${i},5"`).join("\r\n");
    const bytes = new TextEncoder().encode(text);
    // Chunks of an odd size, so the euro signs' bytes are split between them.
    let at = 0;
    const stream = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (at >= bytes.length) return controller.close();
        controller.enqueue(bytes.slice(at, (at += 65_537)));
      },
    });
    expect(await profileCsvStream("s", stream)).toStrictEqual(profileCsvText("s", text.slice(1)));
    const failing = new ReadableStream<Uint8Array>({
      pull: (controller) => controller.error(new DOMException("gone", "NotReadableError")),
    });
    await expect(profileCsvStream("s", failing)).rejects.toMatchObject({ name: "NotReadableError" });
  });
});
