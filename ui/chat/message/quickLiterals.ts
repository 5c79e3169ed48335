import type { Nodes, Root } from "mdast";
import { gfmAutolinkLiteralFromMarkdown } from "mdast-util-gfm-autolink-literal";

/**
 * GitHub-flavoured Markdown turns bare addresses ("https://…", "www.…", e-mail addresses) into
 * links by running several regular expressions over every text of the parsed answer: about a
 * sixth of the parse in the host's web view, paid again for each block as an answer streams. It
 * is skipped for a text where none of them can match: each needs "http://", "https://", "www."
 * or "@" inside one text.
 */
const literals = gfmAutolinkLiteralFromMarkdown().transforms?.[0];
const MAY_LINK = /@|https?:\/\/|www\./i;

function mayLink(node: Nodes): boolean {
  if (node.type === "text") return MAY_LINK.test(node.value);
  return "children" in node && node.children.some(mayLink);
}

function guarded(tree: Root) {
  if (literals && mayLink(tree)) return literals(tree);
}

type Transform = NonNullable<ReturnType<typeof gfmAutolinkLiteralFromMarkdown>["transforms"]>[number];
interface Extension {
  transforms?: Transform[];
}
type Extensions = (Extension | Extensions)[];

/** A remark plugin, after remark-gfm: its literal-link pass runs only where it can find one. */
export function remarkQuickLiterals(this: { data(): unknown }) {
  const swap = (extension: Extension | Extensions) => {
    if (Array.isArray(extension)) extension.forEach(swap);
    else if (extension.transforms) extension.transforms = extension.transforms.map((t) => (t === literals ? guarded : t));
  };
  (this.data() as { fromMarkdownExtensions?: Extensions }).fromMarkdownExtensions?.forEach(swap);
}
