import type { Element, ElementContent, Root } from "hast";

/**
 * Marks the top-level lists and quotes of an answer that can be laid out and painted on their
 * own (markdown.css) without anything moving. Containing a box stops its children's margins
 * collapsing through its top and bottom edges; in the answer's styles every margin that can
 * collapse through a list's or a quote's edge is at most the box's own (0.6em, the font size
 * unchanged), so the collapsed margin is the box's own margin and the children's edge margins can
 * be set to 0 instead. The boxes whose margins reach an edge are found here, from the tree: CSS
 * alone cannot tell an item's first nested list from one that follows the item's text.
 */

/** Without top or bottom padding or border: margins of what they hold collapse through them. */
const THROUGH = new Set(["ul", "ol", "li", "blockquote"]);
/** Their own margin (at most 0.6em, no font size of their own) reaches the edge, nothing inside. */
const STOP = new Set(["p", "pre"]);
/** Content that starts or ends a line box, which no margin collapses through. */
const INLINE = new Set(["a", "strong", "em", "code", "del", "input", "img", "br", "span", "sup", "sub"]);
/** An outside marker from "10." on is wider than the list's padding and would be clipped. */
const MAX_NUMBER = 9;

type Edge = "top" | "bottom";

function outermost(box: Element, edge: Edge): ElementContent | undefined {
  const children = box.children.filter((c) => !(c.type === "text" && c.value.trim() === ""));
  return edge === "top" ? children[0] : children[children.length - 1];
}

/** The boxes whose margins collapse through `box`'s edge, or null where that is not known to be exact. */
function edgeBoxes(box: Element, edge: Edge): Element[] | null {
  const boxes: Element[] = [];
  for (let at = box; ; ) {
    const child = outermost(at, edge);
    // An empty box's own margins collapse through it, with its neighbours'.
    if (!child) return null;
    if (child.type === "text") return boxes;
    if (child.type !== "element") return null;
    if (INLINE.has(child.tagName)) return boxes;
    if (STOP.has(child.tagName)) return [...boxes, child];
    if (!THROUGH.has(child.tagName)) return null;
    boxes.push(child);
    at = child;
  }
}

function addClass(el: Element, name: string) {
  const current: unknown = el.properties.className;
  const list = Array.isArray(current) ? current.map(String) : typeof current === "string" ? current.split(" ") : [];
  el.properties.className = [...list, name];
}

function containable(el: Element): { top: Element[]; bottom: Element[] } | null {
  if (!THROUGH.has(el.tagName) || el.tagName === "li") return null;
  if (el.tagName === "ol") {
    const items = el.children.filter((c) => c.type === "element" && c.tagName === "li").length;
    const start = Number(el.properties.start ?? 1);
    if (!Number.isFinite(start) || start < 0 || start + items - 1 > MAX_NUMBER) return null;
  }
  const top = edgeBoxes(el, "top");
  const bottom = edgeBoxes(el, "bottom");
  return top && bottom ? { top, bottom } : null;
}

export function rehypeFlowEdges() {
  return (tree: Root) => {
    for (const child of tree.children) {
      if (child.type !== "element") continue;
      const edges = containable(child);
      if (!edges) continue;
      addClass(child, "md-flow");
      edges.top.forEach((el) => addClass(el, "md-top"));
      edges.bottom.forEach((el) => addClass(el, "md-bottom"));
    }
  };
}
