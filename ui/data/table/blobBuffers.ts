import { PIECE_BYTES, type CsvByteReader } from "./csvBytes";

const NO_BYTES = new Uint8Array(0);

interface Filled {
  bytes: Uint8Array;
  done: boolean;
}

/** Fills `buffer` from the stream, to its end or the stream's. */
async function fill(chunks: ReadableStreamBYOBReader, buffer: ArrayBuffer): Promise<Filled> {
  let filled = 0;
  while (filled < buffer.byteLength) {
    const { value, done } = await chunks.read(new Uint8Array(buffer, filled));
    // A read hands the buffer back as a new one (the old is detached), filled a little further.
    if (value) {
      buffer = value.buffer as ArrayBuffer;
      filled += value.byteLength;
    }
    if (done) return { bytes: new Uint8Array(buffer, 0, filled), done: true };
  }
  return { bytes: new Uint8Array(buffer, 0, filled), done: false };
}

/**
 * Reads a Blob into the reader through two buffers used in turn, the next one filling while one
 * is read into rows, so the file is never held whole and no dead buffer waits for a collection.
 * False, with nothing read, where the engine's Blob stream cannot fill a given buffer. Not for
 * WebKit: its Blob stream reads the whole file ahead of the reader.
 */
export async function readBlobInBuffers(blob: Blob, reader: CsvByteReader, bufferBytes = PIECE_BYTES): Promise<boolean> {
  let chunks: ReadableStreamBYOBReader;
  try {
    chunks = blob.stream().getReader({ mode: "byob" });
  } catch {
    return false;
  }
  try {
    let spare: ArrayBuffer | null = new ArrayBuffer(bufferBytes);
    let filling = fill(chunks, new ArrayBuffer(bufferBytes));
    for (;;) {
      const { bytes, done } = await filling;
      if (!done) filling = fill(chunks, spare ?? new ArrayBuffer(bufferBytes));
      spare = null;
      reader.push(bytes);
      // A buffer is filled again only once the reader keeps nothing of it.
      if (!reader.holds(bytes.buffer)) spare = bytes.buffer as ArrayBuffer;
      if (done) break;
    }
  } finally {
    chunks.releaseLock();
  }
  reader.push(NO_BYTES, true);
  return true;
}
