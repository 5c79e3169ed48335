import { render } from "@testing-library/react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { MarkdownBlock, parsedMarkdown, quickBlock } from "./Markdown";

const quick = (text: string) => {
  const drawn = quickBlock(text);
  return drawn === null ? null : renderToStaticMarkup(<>{drawn}</>);
};
const parsed = (text: string) => renderToStaticMarkup(parsedMarkdown(text));

describe("a block drawn without the parser", () => {
  it.each([
    "Revenue in the **North** region moved by 3% against the previous period.",
    "Largest account: *Account 20* with `SUM(amount)` in the period",
    "## 1. North region",
    "######",
    "# ",
    "Two lines\nof one paragraph, the last ending in spaces   ",
    "A paragraph still waiting for its blank line\n\n",
    "A **bold** closes before *this*, then: `a < b && c`!",
    "Price > cost, 40% of 1,200 = 480 (\"quoted\" 'text') #5 {x} $y ^z",
    "Ünïcödé — “quotes” and emoji 📈 stay text",
    "2024 was a good year",
    "- Largest account: *Account 20* with 9,000\n- Churned accounts: 3\n- [x] Renewal reminders sent\n- [ ] Follow-up calls",
    "- one item",
    "- [X] done, upper case\n- plain **after** it",
    "| Product | Revenue | Change |\n|---|---:|:-:|\n| Starter | 1,200 | -6% |\n| *Team* | `2,000` | 3% |",
    "| Product | Revenue |\n|:--|---:|",
    "| Product | Revenue |\n|---|---|\n| Star",
    "| Product | Revenue |\n|---|---|\n|",
    "| one |\n| --- |\n| - not a list |\n| # nor a heading |",
  ])("draws %j as the parser does", (text) => {
    expect(quick(text)).toBe(parsed(text));
  });

  it.each([
    ["a link", "See [the docs](https://example.com)"],
    ["a bare address", "Mail ops@example.com or visit www.example.com"],
    ["raw HTML", "Hi <b>there</b>"],
    ["an entity", "Fish &amp; chips"],
    ["an escape", "Not \\*emphasis\\*"],
    ["an ordered item", "1. first"],
    ["a list of another marker", "* item"],
    ["a list with an empty item", "- a\n-"],
    ["a list item carrying on below", "- a\n  more"],
    ["a nested list", "- - a"],
    ["a task with two spaces", "- [x]  wide"],
    ["a quote", "> quoted"],
    ["a setext heading", "Title\n==="],
    ["a thematic break after text", "Text\n---"],
    ["a fence", "```sql\nSELECT 1;"],
    ["a table's first row", "| a | b |"],
    ["a lone pipe over a delimiter row", "|\n|-|"],
    ["a delimiter row short of the header", "| a | b |\n|---|"],
    ["a row longer than the header", "| a |\n|---|\n| 1 | 2 |"],
    ["a table without the leading pipe", "a | b\n--|--"],
    ["an escaped pipe", "| a \\| b |\n|---|"],
    ["indented code", "    code"],
    ["strikethrough", "~~gone~~"],
    ["underscores", "snake_case and _em_"],
    ["a hard break", "one  \ntwo"],
    ["a closing heading sequence", "## Title ##"],
    ["intraword emphasis", "foo**bar**baz"],
    ["a lone star", "2 * 3 = 6"],
    ["a double code span", "``code``"],
    ["a code span with a line break", "`a\nb`"],
    ["a tab", "a\tb"],
    ["two paragraphs", "one\n\ntwo"],
  ])("leaves %s to the parser", (_name, text) => {
    expect(quickBlock(text)).toBeNull();
  });

  // Texts built from the pieces that decide how a block renders; every one the quick road takes
  // must come out as the parser's.
  it("draws a seeded corpus as the parser does wherever it takes a text", () => {
    const tokens = [
      "word", "Revenue", "42", "1,200", " ", " ", " ", "\n", "\n", "**", "*", "`", "#", "# ", "## ", "-", "- ",
      "1.", "1) ", "word ", "word ", "Revenue ", "**bold** ", "text.", "_", "[", "]", "(", ")", "<", ">", "&", "\\", "~", "|", "=", "+", "!", "?", ".", ",", ":",
      "**bold**", "*em*", "`code`", "`a*b`", "` x `", "``", " **x y** ", " *z* ", "\n- ", "[x] ", "[ ] ", " | ", "|", "\n| ", "---", ":-", "www.", "http://", "@", "\u00a0", "é", "\t", "  \n", "'", '"',
    ];
    const TABLE_STARTS = ["| a | b |\n|---|--:|\n| ", "| a |\n|:-:|\n", "| a | b |\n", "| a | b | c |\n|---|---|---|\n| x | y | z |\n| "];
    let seed = 20_261_221;
    const next = () => {
      seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31;
      return seed / 2 ** 31;
    };
    let taken = 0;
    for (let n = 0; n < 4000; n++) {
      const start = next();
      let text = start < 0.25 ? "- " : start < 0.5 ? TABLE_STARTS[Math.floor(next() * TABLE_STARTS.length)] : "";
      const length = 1 + Math.floor(next() * 10);
      for (let i = 0; i < length; i++) text += tokens[Math.floor(next() * tokens.length)];
      const drawn = quick(text);
      if (drawn === null) continue;
      taken++;
      expect(drawn, JSON.stringify(text)).toBe(parsed(text));
    }
    // The corpus reaches the quick road often enough to say something.
    expect(taken).toBeGreaterThan(300);
  });

  it("keeps a paragraph's elements when it grows into something only the parser draws", () => {
    const { container, rerender } = render(<MarkdownBlock text="Revenue **rose** by" />);
    const paragraph = container.querySelector("p");
    const strong = container.querySelector("strong");
    rerender(<MarkdownBlock text="Revenue **rose** by [a tenth](https://example.com)" />);
    expect(container.querySelector("p")).toBe(paragraph);
    expect(container.querySelector("strong")).toBe(strong);
    expect(container.innerHTML).toBe(parsed("Revenue **rose** by [a tenth](https://example.com)"));
  });
});
