/**
 * Splits a growing Markdown answer at blank lines outside code fences, so the blocks already
 * complete can be rendered once and only the last, still-growing block is parsed again on each
 * refresh. The scan resumes where the previous one stopped, so each refresh costs the length of
 * the new text, not of the whole answer.
 */
export class BlockSplitter {
  private text = "";
  private blocks: string[] = [];
  /** Offset where the open (last) block starts. */
  private openAt = 0;
  /** Offset up to which lines have been scanned. */
  private scanned = 0;
  private fence: string | null = null;

  split(text: string): { stable: string[]; tail: string } {
    if (!text.startsWith(this.text)) this.reset();
    this.text = text;
    for (;;) {
      const end = text.indexOf("\n", this.scanned);
      if (end === -1) break;
      const lineStart = this.scanned;
      const line = text.slice(lineStart, end);
      this.scanned = end + 1;
      const marker = /^\s{0,3}(`{3,}|~{3,})/.exec(line)?.[1];
      if (marker) {
        if (this.fence === null) this.fence = marker[0];
        else if (marker[0] === this.fence) this.fence = null;
        continue;
      }
      if (this.fence === null && line.trim() === "") {
        const block = text.slice(this.openAt, Math.max(this.openAt, lineStart - 1));
        if (block.trim()) this.blocks.push(block);
        this.openAt = end + 1;
      }
    }
    return { stable: this.blocks, tail: text.slice(this.openAt) };
  }

  private reset() {
    this.text = "";
    this.blocks = [];
    this.openAt = 0;
    this.scanned = 0;
    this.fence = null;
  }
}
