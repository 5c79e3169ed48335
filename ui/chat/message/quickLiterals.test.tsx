import ReactMarkdown from "react-markdown";
import { renderToStaticMarkup } from "react-dom/server";
import remarkGfm from "remark-gfm";
import { expect, it } from "vitest";
import { remarkQuickLiterals } from "./quickLiterals";

const html = (text: string, plugins: NonNullable<Parameters<typeof ReactMarkdown>[0]["remarkPlugins"]>) =>
  renderToStaticMarkup(<ReactMarkdown remarkPlugins={plugins}>{text}</ReactMarkdown>);

// The parser links most addresses itself; the pass finds those written with entities or escapes.
it.each([
  ["no address", "Revenue rose **12%** in the North.\n\n| a | b |\n|---|---|\n| 1 | 2 |"],
  ["an e-mail address written with an entity", "Write to ana@example.com or bo&#64;example.org"],
  ["an escaped @", "ana\\@example.com"],
  ["a www address written with an entity", "see www&#46;example.com"],
  ["an https address written with an entity", "&#104;ttps://example.com/report"],
  ["mailto and xmpp addresses", "mailto:ana@example.com and xmpp:bo@example.org/home"],
  ["an address already a link", "[https://a.example](https://b.example)"],
])("links %s exactly as remark-gfm does", (_name, text) => {
  expect(html(text, [remarkGfm, remarkQuickLiterals])).toBe(html(text, [remarkGfm]));
});

it("replaces remark-gfm's literal-link pass where remark-gfm put it", () => {
  const data: Record<string, unknown> = {};
  const processor = { data: () => data };
  remarkGfm.call(processor as never);
  const before = JSON.stringify(data.fromMarkdownExtensions, (_k, v) => (typeof v === "function" ? v.name : v));
  remarkQuickLiterals.call(processor);
  const after = JSON.stringify(data.fromMarkdownExtensions, (_k, v) => (typeof v === "function" ? v.name : v));
  expect(before).toContain("transformGfmAutolinkLiterals");
  expect(after).not.toContain("transformGfmAutolinkLiterals");
  expect(after).toContain('"guarded"');
});
