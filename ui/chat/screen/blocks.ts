/**
 * Splits a Markdown answer into blocks that render exactly as the whole text does, so each block
 * can be parsed and rendered once and reused: while the answer streams (only the last, growing
 * block is parsed again on each refresh) and when it is finished. The scan resumes where the
 * previous one stopped, so each refresh costs the length of the new text, not of the whole answer.
 *
 * A blank line ends a block only where nothing can carry on past it: outside code fences and
 * multi-line HTML, and only when the next line starts at the margin and does not continue a list
 * the block holds. Link and footnote definitions reach across the whole text, so an answer with
 * one is kept as a single block.
 */
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const LIST_ITEM = /^ {0,3}([-*+]|\d{1,9}[.)])([ \t]|$)/;
const DEFINITION = /^ {0,3}\[[^\]]+\]:/;
/** HTML that runs to its end marker across blank lines (CommonMark's HTML blocks 1 to 5). */
const HTML_OPEN: [RegExp, string][] = [
  [/^ {0,3}<(pre|script|style|textarea)(\s|>|$)/i, "</"],
  [/^ {0,3}<!--/, "-->"],
  [/^ {0,3}<\?/, "?>"],
  [/^ {0,3}<![A-Za-z]/, ">"],
  [/^ {0,3}<!\[CDATA\[/, "]]>"],
];

export class BlockSplitter {
  private text = "";
  private blocks: string[] = [];
  /** Offset where the open (last) block starts. */
  private openAt = 0;
  /** Offset up to which lines have been scanned. */
  private scanned = 0;
  /** The open fence's marker (its character, at least as long), or null. */
  private fence: string | null = null;
  /** The end marker of open multi-line HTML, or null. */
  private html: string | null = null;
  /** Where the open block would end if the blank lines seen so far end it. */
  private cut: number | null = null;
  private openHasList = false;
  private whole = false;

  split(text: string): { stable: string[]; tail: string } {
    if (!text.startsWith(this.text)) this.reset();
    this.text = text;
    for (;;) {
      const end = text.indexOf("\n", this.scanned);
      if (end === -1) break;
      const lineStart = this.scanned;
      this.scanned = end + 1;
      this.line(text, text.slice(lineStart, end), lineStart);
    }
    // The line still arriving often shows by its first character that a new block starts.
    if (this.cut !== null && this.scanned < text.length) {
      const first = text[this.scanned];
      if (!/\s/.test(first) && !(this.openHasList && /[-*+\d]/.test(first))) this.endBlock(text, this.scanned);
    }
    if (this.whole) return { stable: [], tail: text };
    return { stable: this.blocks, tail: text.slice(this.openAt) };
  }

  private line(text: string, line: string, lineStart: number) {
    if (this.fence !== null) {
      const closing = FENCE.exec(line)?.[1];
      if (closing && closing[0] === this.fence[0] && closing.length >= this.fence.length && !line.slice(line.indexOf(closing) + closing.length).trim())
        this.fence = null;
      return;
    }
    if (this.html !== null) {
      if (line.includes(this.html)) this.html = null;
      return;
    }
    if (line.trim() === "") {
      this.cut ??= Math.max(this.openAt, lineStart - 1);
      return;
    }
    if (this.cut !== null) {
      if (!/^\s/.test(line) && !(this.openHasList && LIST_ITEM.test(line))) this.endBlock(text, lineStart);
      this.cut = null;
    }
    if (DEFINITION.test(line)) this.whole = true;
    if (LIST_ITEM.test(line)) this.openHasList = true;
    const fence = FENCE.exec(line)?.[1];
    if (fence) {
      this.fence = fence;
      return;
    }
    for (const [open, close] of HTML_OPEN) {
      if (!open.test(line)) continue;
      const after = line.replace(open, "");
      if (!after.includes(close)) this.html = close;
      break;
    }
  }

  /** The open block ends at the pending cut; the next one starts at `next`. */
  private endBlock(text: string, next: number) {
    const block = text.slice(this.openAt, this.cut ?? next);
    if (block.trim()) this.blocks.push(block);
    this.openAt = next;
    this.openHasList = false;
    this.cut = null;
  }

  private reset() {
    this.text = "";
    this.blocks = [];
    this.openAt = 0;
    this.scanned = 0;
    this.fence = null;
    this.html = null;
    this.cut = null;
    this.openHasList = false;
    this.whole = false;
  }
}
