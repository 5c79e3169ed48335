import { Fragment, memo, useRef } from "react";
import ReactMarkdown, { defaultUrlTransform, type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { BlockSplitter } from "../screen/blocks";
import { AnswerTable } from "./AnswerTable";

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
}

/**
 * Raw HTML in an answer is shown as the text it is, never interpreted: the parser's html nodes
 * become plain text before anything is rendered.
 */
function remarkHtmlAsText() {
  const walk = (node: MdNode) => {
    if (node.type === "html") node.type = "text";
    node.children?.forEach(walk);
  };
  return (tree: MdNode) => walk(tree);
}

const REMARK_PLUGINS = [remarkGfm, remarkHtmlAsText];

const COMPONENTS: Components = {
  // Links always leave the window; the host hands them to the system browser.
  a: ({ node: _node, ...props }) => <a {...props} target="_blank" rel="noopener noreferrer" />,
  table: (props) => <AnswerTable {...props} />,
};

/**
 * One piece of Markdown, parsed and rendered again only when its text changes. Link and image
 * addresses go through the renderer's default transform, which keeps relative addresses and
 * http, https, irc, ircs, mailto and xmpp and empties every other scheme.
 */
export const MarkdownBlock = memo(function MarkdownBlock({ text }: { text: string }) {
  return (
    <ReactMarkdown remarkPlugins={REMARK_PLUGINS} urlTransform={defaultUrlTransform} components={COMPONENTS}>
      {text}
    </ReactMarkdown>
  );
});

/** Each parse has a fixed cost, so small blocks are rendered in runs of about this many characters. */
const RUN_LENGTH = 2000;

/**
 * The blocks, those of each run of RUN_LENGTH characters joined: a run is formed once it is
 * complete, so it is parsed once, and the blocks after the last run stay apart until then.
 */
function runsOf(blocks: string[]): string[] {
  const out: string[] = [];
  let open: string[] = [];
  let length = 0;
  for (const block of blocks) {
    open.push(block);
    length += block.length + 2;
    if (length >= RUN_LENGTH) {
      out.push(open.join("\n\n"));
      open = [];
      length = 0;
    }
  }
  return out.concat(open);
}

/**
 * An answer as GitHub-flavoured Markdown, in runs of blocks: as it grows while streaming only its
 * last block (and the run it joins) is rendered again, and when it is finished, or loaded, the
 * runs come out the same, so the ones already drawn are kept.
 */
export const Markdown = memo(function Markdown({ text }: { text: string }) {
  const splitter = useRef<BlockSplitter | null>(null);
  splitter.current ??= new BlockSplitter();
  const { stable, tail } = splitter.current.split(text);
  const runs = runsOf(stable);
  return (
    <div className="chat-markdown">
      {/* The line breaks between runs are the ones the whole text would have between them. */}
      {runs.map((run, i) => (
        <Fragment key={i}>
          {i > 0 && "\n"}
          <MarkdownBlock text={run} />
        </Fragment>
      ))}
      {tail && (
        <Fragment key={`tail-${runs.length}`}>
          {runs.length > 0 && "\n"}
          <MarkdownBlock text={tail} />
        </Fragment>
      )}
    </div>
  );
});
