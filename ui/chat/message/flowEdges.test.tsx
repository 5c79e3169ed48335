import { renderToStaticMarkup } from "react-dom/server";
import { expect, it } from "vitest";
import { MarkdownBlock } from "./Markdown";

/** The answer's top-level lists and quotes, each as "tag:marked" with its edge boxes' tags. */
function marks(text: string) {
  const host = document.createElement("div");
  host.innerHTML = renderToStaticMarkup(<MarkdownBlock text={text} />);
  return Array.from(host.children, (el) => {
    const list = (cls: string) => Array.from(el.querySelectorAll(`.${cls}`), (e) => e.tagName.toLowerCase()).join(",");
    return el.classList.contains("md-flow") ? `${el.tagName.toLowerCase()} top=${list("md-top")} bottom=${list("md-bottom")}` : el.tagName.toLowerCase();
  }).filter((m) => m !== "p");
}

it.each([
  ["a tight list: only the items reach the edges", "- one\n- two", "ul top=li bottom=li"],
  ["a loose list: the items' paragraphs too", "- one\n\n- two", "ul top=li,p bottom=li,p"],
  ["a nested list after an item's text reaches the bottom edge only", "- a\n  - b\n  - c", "ul top=li bottom=li,ul,li"],
  ["a quote after an item's text", "- text\n  > quote", "ul top=li bottom=li,blockquote,p"],
  ["a list in a list, first thing in its item", "- - a\n  - b", "ul top=li,ul,li bottom=li,ul,li"],
  ["a quote", "> one\n>\n> two", "blockquote top=p bottom=p"],
  ["code in an item", "- item\n\n  ```\n  x\n  ```", "ul top=li,p bottom=li,pre"],
  ["numbers up to 9", "7. a\n8. b\n9. c", "ol top=li bottom=li"],
  // Not marked: the margins meeting there are not known to be at most the list's own.
  ["numbers from 10 on, whose markers leave the padding", "9. a\n10. b", "ol"],
  ["an empty item", "-\n- b", "ul"],
  ["a heading in an item", "- # h", "ul"],
  ["a table in an item", "- a\n\n  | a |\n  |---|\n  | 1 |", "ul"],
])("%s", (_name, text, expected) => {
  expect(marks(`Before.\n\n${text}\n\nAfter.`)).toEqual([expected]);
});
