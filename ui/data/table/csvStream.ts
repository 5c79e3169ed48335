import { scanCsvRows, sniffDelimiterOf, type CsvRowView } from "./csv";

/**
 * Text is read in pieces of at least this many characters: enough that per-piece costs stay
 * small, and few enough that a piece's strings stay in the young generation, which the engine
 * frees as it goes (larger strings wait for a full collection and pile up meanwhile).
 */
export const PIECE_CHARS = 1 << 15;

/**
 * Reads CSV text handed over piece by piece and reports its rows (as `scanCsvRows` over the
 * whole text would) without holding more than a piece and the row it leaves unfinished.
 */
export class CsvPieceReader {
  private delimiter: string | null = null;
  private carry = "";
  private parts: string[] = [];
  private partsLength = 0;

  /** `pieceChars`: how much new text to gather before reading on (small only in tests). */
  constructor(
    private readonly onRow: (row: CsvRowView) => void,
    private readonly pieceChars = PIECE_CHARS,
  ) {}

  /** Adds the next piece of the decoded text; `final` marks the last one. */
  push(piece: string, final = false): void {
    if (piece !== "") {
      this.parts.push(piece);
      this.partsLength += piece.length;
    }
    // Waiting until the new text is as long as the unfinished rest keeps a row that spans many
    // pieces (an unclosed quote) from being read again for every piece: the work stays linear.
    if (!final && (this.partsLength < this.pieceChars || this.partsLength < this.carry.length)) return;
    const text = this.carry + (this.parts.length === 1 ? this.parts[0] : this.parts.join(""));
    this.parts = [];
    this.partsLength = 0;
    this.delimiter ??= sniffDelimiterOf(text, final);
    if (this.delimiter === null) {
      this.carry = text;
      return;
    }
    const rest = scanCsvRows(text, this.delimiter, this.onRow, final);
    this.carry = rest < text.length ? text.slice(rest) : "";
  }
}

/**
 * Decodes bytes a piece's worth at a time, however large the chunk, so no string is much larger;
 * stops early (returning false) once `enough` says so.
 */
export function pushBytes(
  reader: CsvPieceReader,
  decoder: TextDecoder,
  bytes: Uint8Array,
  enough: () => boolean = () => false,
): boolean {
  for (let at = 0; at < bytes.length; at += PIECE_CHARS) {
    reader.push(decoder.decode(bytes.subarray(at, at + PIECE_CHARS), { stream: true }));
    if (enough()) return false;
  }
  return true;
}

/**
 * Reads a byte stream (UTF-8, byte-order mark dropped) into the reader, to its end or until
 * `enough` says so, when the rest of the stream is cancelled unread. A read failure passes on.
 */
export async function readCsvStream(
  stream: ReadableStream<Uint8Array>,
  reader: CsvPieceReader,
  enough: () => boolean = () => false,
): Promise<void> {
  const decoder = new TextDecoder("utf-8");
  const chunks = stream.getReader();
  try {
    for (;;) {
      const { done, value } = await chunks.read();
      if (done) break;
      if (!pushBytes(reader, decoder, value, enough)) {
        await chunks.cancel();
        return;
      }
    }
  } finally {
    chunks.releaseLock();
  }
  reader.push(decoder.decode(), true);
}

/**
 * `readCsvStream` over a Blob read a slice at a time: only the slices read are ever loaded,
 * whatever the engine does for a stream (WebKit loads much of the file ahead of a stream's reader).
 */
export async function readCsvSlices(
  blob: Blob,
  reader: CsvPieceReader,
  enough: () => boolean = () => false,
  sliceBytes = 1 << 20,
): Promise<void> {
  const decoder = new TextDecoder("utf-8");
  for (let at = 0; at < blob.size; at += sliceBytes) {
    const bytes = new Uint8Array(await blob.slice(at, at + sliceBytes).arrayBuffer());
    if (!pushBytes(reader, decoder, bytes, enough)) return;
  }
  reader.push(decoder.decode(), true);
}

/** `readCsvStream` over bytes already in memory. */
export function readCsvBytes(bytes: ArrayBuffer | Uint8Array, reader: CsvPieceReader, enough?: () => boolean): void {
  const decoder = new TextDecoder("utf-8");
  if (pushBytes(reader, decoder, bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes), enough)) {
    reader.push(decoder.decode(), true);
  }
}
