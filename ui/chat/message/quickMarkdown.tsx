import { createElement, Fragment, type ReactNode } from "react";

/**
 * A block of Markdown that is a plain paragraph or heading, drawn without the Markdown pipeline.
 * While an answer streams, most of what is parsed again on each refresh is such a block, and the
 * pipeline's parse is most of a refresh's script in the host's web view. Only a subset whose
 * rendering is certain is taken: text, `**strong**`, `*emphasis*` and `` `code` `` in their plain
 * forms. Anything else (links, HTML, escapes, entities, lists, tables, fences, a character that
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

function element(tag: string, key: string, parts: Inline): ReactNode {
  const counts: Record<string, number> = {};
  const children = parts.map((part) => {
    if (typeof part === "string") return part;
    const n = counts[part.tag] ?? 0;
    counts[part.tag] = n + 1;
    return createElement(part.tag, { key: `${part.tag}-${n}` }, part.text);
  });
  return createElement(tag, { key }, ...children);
}

/** The block drawn as the Markdown renderer would draw it, or null where that is not certain. */
export function quickMarkdown(block: string): ReactNode | null {
  const text = block.replace(/[ \n]+$/, "");
  if (!text || CONTROL.test(text)) return null;
  const heading = text[0] === "#" ? HEADING.exec(text) : null;
  let tag: string;
  let content: string;
  if (heading) {
    content = heading[2] ?? "";
    if (content.includes("#") || content.includes("\n")) return null;
    tag = `h${heading[1].length}`;
  } else {
    const lines = text.split("\n");
    // Every line starts plainly, and none but the last ends in a space (a hard break).
    if (lines.some((line, i) => !line || LINE_START.test(line) || (i < lines.length - 1 && line.endsWith(" ")))) return null;
    content = text;
    tag = "p";
  }
  const parts = inline(content);
  if (!parts) return null;
  return createElement(Fragment, null, element(tag, `${tag}-0`, parts));
}
