import { render } from "@testing-library/react";
import { renderToStaticMarkup } from "react-dom/server";
import { expect, it } from "vitest";
import { buildAnswer } from "../../../bench/stream-render/answer.mjs";
import { BlockSplitter } from "../screen/blocks";
import { Markdown, MarkdownBlock } from "./Markdown";

const html = (element: React.ReactElement) => renderToStaticMarkup(element);
const whole = (text: string) => html(<div className="chat-markdown"><MarkdownBlock text={text} /></div>);

it.each([
  ["paragraphs, headings, a table and a quote", "# Title\n\nOne\nstill one\n\n| a | b |\n|---|--:|\n| 1 | 2 |\n\n> quoted\n\n---\n\nLast"],
  ["a loose list", "- one\n\n- two\n\n  more of two\n\n1. first\n\n2. second\n\nAfter"],
  ["a nested list with a code block in it", "- a\n\n  - b\n\n        code\n\n    para of b\n\nEnd"],
  ["indented code with blank lines", "Text\n\n    one\n\n    two\n\nText"],
  ["a fence with blank lines and a shorter fence inside", "````md\n```\n\ninner\n\n```\n````\n\n~~~\n\nx\n~~~\n\nAfter"],
  ["reference links and footnotes", "See [the docs][d] and a note[^1].\n\nMore text.\n\n[d]: https://example.com\n\n[^1]: The note."],
  ["an HTML comment and a pre across blank lines", "Before\n\n<!--\n\nhidden\n\n-->\n\n<pre>\n\nkept\n\n</pre>\n\nAfter"],
  ["a long report", buildAnswer(20_000)],
])("renders %s block by block exactly as the whole text", (_name, text) => {
  expect(html(<Markdown text={text} />)).toBe(whole(text));
});

// A step of 900 characters completes several blocks at once, which are drawn together.
it.each([137, 900])("draws an answer streamed in steps of %i as the whole text, keeping each block it has drawn", (step) => {
  const answer = buildAnswer(12_000);
  const { container, rerender } = render(<Markdown text={answer.slice(0, 40)} />);
  const drawn: Element[] = [];
  for (let at = 40; at < answer.length; at += step) {
    rerender(<Markdown text={answer.slice(0, at)} />);
    const now = Array.from(container.firstElementChild!.children);
    // Every element of a block that was complete a refresh ago is the same element now.
    drawn.slice(0, -8).forEach((el, i) => expect(now[i]).toBe(el));
    drawn.splice(0, drawn.length, ...now);
  }
  rerender(<Markdown text={answer} />);
  const once = render(<div className="chat-markdown"><MarkdownBlock text={answer} /></div>);
  expect(container.innerHTML).toBe(once.container.innerHTML);
});

it("keeps the blocks it has split while the text grows, and resumes on growth", () => {
  const answer = "# Title\n\nPara one\nstill one\n\n```sql\nSELECT 1;\n\nSELECT 2;\n```\n\n- a\n\n- b\n\n| a |\n|---|\n| 1 |\n\ntail";
  const splitter = new BlockSplitter();
  let result = splitter.split("");
  const seen: string[] = [];
  for (let i = 1; i <= answer.length; i += 3) {
    result = splitter.split(answer.slice(0, i));
    // A block, once stable, never changes as more text comes.
    result.stable.forEach((block, at) => expect(block).toBe((seen[at] ??= block)));
  }
  result = splitter.split(answer);
  expect(result.stable).toEqual(["# Title", "Para one\nstill one", "```sql\nSELECT 1;\n\nSELECT 2;\n```", "- a\n\n- b", "| a |\n|---|\n| 1 |"]);
  expect(result.tail).toBe("tail");
  expect(splitter.split("other\n\nnext\n\nlast")).toEqual({ stable: ["other", "next"], tail: "last" });
});

it.each([
  ["a link definition arriving after the blocks it serves", "See [the docs][d].\n\nMore text.\n\n- a list\n\n[d]: https://example.com\n\nLast."],
  ["a fence holding blank lines", "Intro\n\n```\none\n\ntwo\n```\n\n- a\n\n- b\n\nEnd"],
])("streams %s into the whole text's HTML", (_name, text) => {
  const { container, rerender } = render(<Markdown text="" />);
  for (let at = 1; at <= text.length; at += 3) rerender(<Markdown text={text.slice(0, at)} />);
  rerender(<Markdown text={text} />);
  expect(container.innerHTML).toBe(html(<div className="chat-markdown"><MarkdownBlock text={text} /></div>));
});

// The finished message is the streamed text trimmed: the blocks drawn while streaming stay.
it.each([
  ["a newline", "\n"],
  ["blank lines", "\n\n\n"],
  ["spaces after the last line", "  \n "],
])("finishes an answer streamed with %s at its end without drawing its blocks again", (_name, end) => {
  const answer = buildAnswer(6_000).trimEnd() + end;
  const { container, rerender } = render(<Markdown text={answer.slice(0, 40)} />);
  for (let at = 40; at < answer.length; at += 300) rerender(<Markdown text={answer.slice(0, at)} />);
  rerender(<Markdown text={answer} />);
  const streamed = Array.from(container.firstElementChild!.children);
  rerender(<Markdown text={answer.trim()} />);
  const finished = Array.from(container.firstElementChild!.children);
  streamed.slice(0, -1).forEach((el, i) => expect(finished[i]).toBe(el));
  const once = render(<div className="chat-markdown"><MarkdownBlock text={answer.trim()} /></div>);
  expect(container.innerHTML).toBe(once.container.innerHTML);
});
