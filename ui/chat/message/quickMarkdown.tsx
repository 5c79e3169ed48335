import type { Element, ElementContent } from "hast";
import { createElement, Fragment, type ComponentType, type ReactNode } from "react";

/**
 * A block of Markdown that is a plain paragraph, heading, tight list or table, drawn without the
 * Markdown pipeline.
 * While an answer streams, most of what is parsed again on each refresh is such a block, and the
 * pipeline's parse is most of a refresh's script in the host's web view. Only a subset whose
 * rendering is certain is taken: text, `**strong**`, `*emphasis*` and `` `code` `` in their plain
 * forms, in list items of one line each (task items among them) and in the cells of a table.
 * Anything else (links, HTML, escapes, entities, other lists, fences, a character that
 * might start any of them) returns null, and the caller renders the block as Markdown. What is
 * drawn is element for element, key for key, what the Markdown renderer gives for the same text,
 * so the block keeps its elements when it is later drawn by the renderer.
 */

/** Outside code: characters that start or take part in a construct not handled here. */
const UNSURE = /[\\[\]<&~|_]|@|https?:\/\/|www\./i;
/** Anywhere: tabs, carriage returns and other control characters, which change lines or columns. */
const CONTROL = /[\0-\x09\x0b-\x1f\x7f]/;
/** A line starting this way may be a block of another kind, or end the paragraph above it. */
const LINE_START = /^(?:[ #>\-+*=:|~]|``|\d+[.)])/;
const HEADING = /^(#{1,6})(?: +(.*))?$/;
const TASK = /^\[([ xX])\] (?! )/;
const WORD = /[A-Za-z0-9]/;
/** What may follow a closing `*` or `**` so that it can only close. */
const AFTER_CLOSE = new Set([undefined, " ", "\n", ".", ",", ";", ":", "!", "?", ")"]);

type Inline = (string | { tag: "strong" | "em" | "code"; text: string })[];

/** The inline content of `text`, or null where it holds anything not handled exactly. */
function inline(text: string): Inline | null {
  const out: Inline = [];
  let plain = "";
  const flush = () => {
    if (plain) out.push(plain);
    plain = "";
  };
  for (let i = 0; i < text.length; ) {
    const c = text[i];
    if (c === "`") {
      const end = text.indexOf("`", i + 1);
      const code = end < 0 ? "" : text.slice(i + 1, end);
      // One backtick each side, something inside, no line break, no space to strip at an edge.
      if (!code || text[i + 1] === "`" || text[end + 1] === "`" || code.includes("\n") || code[0] === " " || code.endsWith(" ")) return null;
      flush();
      out.push({ tag: "code", text: code });
      i = end + 1;
    } else if (c === "*") {
      const run = text[i + 1] === "*" ? 2 : 1;
      const open = i + run;
      const close = text.indexOf("*", open);
      if (close < 0) return null;
      const inner = text.slice(open, close);
      const before = text[i - 1];
      // An opener that can only open and a closer that can only close, holding plain text.
      if (before !== undefined && before !== " " && before !== "\n") return null;
      if (!WORD.test(text[open] ?? "") || !WORD.test(text[close - 1]) || inner.includes("`") || inner.includes("\n")) return null;
      if (text.slice(close, close + run) !== "*".repeat(run) || text[close + run] === "*" || !AFTER_CLOSE.has(text[close + run])) return null;
      if (UNSURE.test(inner)) return null;
      flush();
      out.push({ tag: run === 2 ? "strong" : "em", text: inner });
      i = close + run;
    } else {
      plain += c;
      i++;
    }
  }
  flush();
  for (const part of out) if (typeof part === "string" && UNSURE.test(part)) return null;
  return out;
}

/** Elements keyed as the Markdown renderer keys them: by tag name and count among their siblings. */
function keyed(parts: (Inline[number] | { tag: "input"; checked: boolean })[]): ReactNode[] {
  const counts: Record<string, number> = {};
  return parts.map((part) => {
    if (typeof part === "string") return part;
    const n = counts[part.tag] ?? 0;
    counts[part.tag] = n + 1;
    const key = `${part.tag}-${n}`;
    if (part.tag === "input") return createElement("input", { key, type: "checkbox", checked: part.checked, disabled: true });
    return createElement(part.tag, { key }, part.text);
  });
}

/** A list of `- ` items of one line each, or null. Lines are already known to be plain. */
function list(lines: string[]): ReactNode | null {
  let tasks = false;
  const items: ReactNode[] = ["\n"];
  for (const [i, line] of lines.entries()) {
    if (!line.startsWith("- ")) return null;
    let content = line.slice(2);
    const task = TASK.exec(content);
    if (task) content = content.slice(3);
    if (!content.trim() || LINE_START.test(task ? content.trimStart() : content)) return null;
    const parts = inline(content);
    if (!parts) return null;
    // What keeps an item's edge margins from collapsing through the list (flowEdges).
    const classes = [...(task ? ["task-list-item"] : []), ...(i === 0 ? ["md-top"] : []), ...(i === lines.length - 1 ? ["md-bottom"] : [])];
    const props = { key: `li-${i}`, ...(classes.length ? { className: classes.join(" ") } : {}) };
    items.push(createElement("li", props, ...keyed(task ? [{ tag: "input", checked: task[1] !== " " }, ...parts] : parts)), "\n");
    tasks ||= !!task;
  }
  return createElement("ul", { key: "ul-0", className: tasks ? "contains-task-list md-flow" : "md-flow" }, ...items);
}

/** A row's cells, trimmed; the row starts with a pipe, and one at its end closes it. */
function cellsOf(line: string): string[] | null {
  if (line[0] !== "|") return null;
  const inner = line.endsWith("|") && line.length > 1 ? line.slice(1, -1) : line.slice(1);
  // Spaces only: other white space, a no-break space say, is the cell's text.
  return inner.split("|").map((cell) => cell.replace(/^ +| +$/g, ""));
}

const DELIMITER = /^(:?)-+(:?)$/;
type Align = "left" | "right" | "center" | null;

const textNode = (value: string): ElementContent => ({ type: "text", value });
const hast = (tagName: string, properties: Element["properties"], children: ElementContent[]): Element => ({ type: "element", tagName, properties, children });
/** Children on lines of their own, as the parser's tree has them. */
const onLines = (children: ElementContent[]) => [textNode("\n"), ...children.flatMap((child) => [child, textNode("\n")])];

function inlineTree(parts: Inline): ElementContent[] {
  return parts.map((part) => (typeof part === "string" ? textNode(part) : hast(part.tag, {}, [textNode(part.text)])));
}

/**
 * A table whose rows all start with a pipe, drawn through the answer's table component with the
 * parser's tree of it (the component reads its cells from that), or null.
 */
function table(lines: string[], component: TableComponent): ReactNode | null {
  // A lone pipe is a paragraph, not a header row.
  const head = lines[0].length > 1 ? cellsOf(lines[0]) : null;
  const delimiters = lines.length > 1 ? cellsOf(lines[1]) : null;
  if (!head || !delimiters || delimiters.length !== head.length) return null;
  const align: Align[] = [];
  for (const cell of delimiters) {
    const match = DELIMITER.exec(cell);
    if (!match) return null;
    align.push(match[1] && match[2] ? "center" : match[1] ? "left" : match[2] ? "right" : null);
  }
  const rows: Inline[][] = [];
  for (const line of [lines[0], ...lines.slice(2)]) {
    const cells = cellsOf(line);
    // A row longer than the header loses cells: left to the parser.
    if (!cells || cells.length > head.length) return null;
    const row: Inline[] = [];
    for (let i = 0; i < head.length; i++) {
      const parts = inline(cells[i] ?? "");
      if (!parts) return null;
      row.push(parts);
    }
    rows.push(row);
  }
  const cellTag = (r: number) => (r === 0 ? "th" : "td");
  const styleOf = (i: number) => (align[i] ? { style: { textAlign: align[i] } } : {});
  const rowElement = (row: Inline[], r: number, key: number) =>
    createElement("tr", { key: `tr-${key}` }, ...row.map((parts, i) => createElement(cellTag(r), { key: `${cellTag(r)}-${i}`, ...styleOf(i) }, ...keyed(parts))));
  const rowTree = (row: Inline[], r: number) => hast("tr", {}, onLines(row.map((parts, i) => hast(cellTag(r), align[i] ? { align: align[i] } : {}, inlineTree(parts)))));
  const sections = [createElement("thead", { key: "thead-0" }, rowElement(rows[0], 0, 0))];
  const tree = [hast("thead", {}, onLines([rowTree(rows[0], 0)]))];
  if (rows.length > 1) {
    sections.push(createElement("tbody", { key: "tbody-0" }, ...rows.slice(1).map((row, i) => rowElement(row, i + 1, i))));
    tree.push(hast("tbody", {}, onLines(rows.slice(1).map((row, i) => rowTree(row, i + 1)))));
  }
  return createElement(component, { key: "table-0", node: hast("table", {}, onLines(tree)) }, ...sections);
}

export type TableComponent = ComponentType<{ node?: Element; children?: ReactNode }>;

/**
 * The block drawn as the Markdown renderer would draw it, or null where that is not certain.
 * Tables are drawn through `tableComponent`, the renderer's component for them; without it they
 * are left to the renderer.
 */
export function quickMarkdown(block: string, tableComponent?: TableComponent): ReactNode | null {
  const text = block.replace(/[ \n]+$/, "");
  if (!text || CONTROL.test(text)) return null;
  const heading = text[0] === "#" ? HEADING.exec(text) : null;
  if (heading) {
    const content = heading[2] ?? "";
    if (content.includes("#") || content.includes("\n")) return null;
    const parts = inline(content);
    return parts && createElement(Fragment, null, createElement(`h${heading[1].length}`, { key: `h${heading[1].length}-0` }, ...keyed(parts)));
  }
  const lines = text.split("\n");
  // No line but the last ends in a space (a hard break, or spaces dropped).
  if (lines.some((line, i) => !line || (i < lines.length - 1 && line.endsWith(" ")))) return null;
  if (text.startsWith("- ") || text[0] === "|") {
    const drawn = text[0] === "|" ? tableComponent && table(lines, tableComponent) : list(lines);
    return drawn ? createElement(Fragment, null, drawn) : null;
  }
  // Every line starts plainly: nothing that begins another block or ends the paragraph.
  if (lines.some((line) => LINE_START.test(line))) return null;
  const parts = inline(text);
  return parts && createElement(Fragment, null, createElement("p", { key: "p-0" }, ...keyed(parts)));
}
