import type { Element, ElementContent, Root, RootContent } from "hast";

type Node = Root | RootContent | ElementContent;

/** The text a node shows: its text pieces in order, a line break for <br>. */
function textOf(node: Node): string {
  if (node.type === "text") return node.value;
  if (node.type === "element" && node.tagName === "br") return "\n";
  if ("children" in node) return (node.children as Node[]).map(textOf).join("");
  return "";
}

function rowsIn(node: Node, into: string[][]): void {
  if (node.type !== "element" && node.type !== "root") return;
  if (node.type === "element" && node.tagName === "tr") {
    into.push(node.children.filter((c): c is Element => c.type === "element" && (c.tagName === "th" || c.tagName === "td")).map((c) => textOf(c).trim()));
    return;
  }
  for (const child of node.children) rowsIn(child, into);
}

/** The cells of a rendered Markdown table, header row first, as the text each cell shows. */
export function tableCells(table: Element | undefined): string[][] {
  const rows: string[][] = [];
  if (table) rowsIn(table, rows);
  return rows;
}
