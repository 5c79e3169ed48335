import { Fragment, memo, useRef } from "react";
import ReactMarkdown, { defaultUrlTransform, type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { BlockSplitter } from "../screen/blocks";
import { AnswerTable } from "./AnswerTable";
import { quickMarkdown, type TableComponent } from "./quickMarkdown";
import { rehypeFlowEdges } from "./flowEdges";
import { remarkQuickLiterals } from "./quickLiterals";
import "./markdown.css";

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

const REMARK_PLUGINS = [remarkGfm, remarkQuickLiterals, remarkHtmlAsText];
const REHYPE_PLUGINS = [rehypeFlowEdges];

const COMPONENTS: Components = {
  // Links always leave the window; the host hands them to the system browser.
  a: ({ node: _node, ...props }) => <a {...props} target="_blank" rel="noopener noreferrer" />,
  table: (props) => <AnswerTable {...props} />,
};

const OPTIONS = { remarkPlugins: REMARK_PLUGINS, rehypePlugins: REHYPE_PLUGINS, urlTransform: defaultUrlTransform, components: COMPONENTS };

/**
 * One piece of Markdown, parsed and rendered again only when its text changes. Link and image
 * addresses go through the renderer's default transform, which keeps relative addresses and
 * http, https, irc, ircs, mailto and xmpp and empties every other scheme. A plain paragraph,
 * heading, list or table is drawn without the parser. The renderer is called rather than mounted, so that both
 * roads give the same elements and a block keeps them when it moves from one to the other.
 */
export const MarkdownBlock = memo(function MarkdownBlock({ text }: { text: string }) {
  return quickBlock(text) ?? parsedMarkdown(text);
});

/** The block drawn without the parser, with the same table component, or null. */
export function quickBlock(text: string) {
  return quickMarkdown(text, COMPONENTS.table as TableComponent);
}

/** The block through the Markdown parser, whatever it holds. */
export function parsedMarkdown(text: string) {
  return ReactMarkdown({ ...OPTIONS, children: text });
}

/** Each parse has a fixed cost, so small blocks are rendered in runs of about this many characters. */
const RUN_LENGTH = 2000;

interface Piece {
  key: string;
  text: string;
}

/** The blocks from `from` on, joined in runs of RUN_LENGTH characters, the last run as it ends. */
function runsOf(blocks: string[], from: number, to: number): Piece[] {
  const out: Piece[] = [];
  let open: string[] = [];
  let length = 0;
  for (let i = from; i < to; i++) {
    open.push(blocks[i]);
    length += blocks[i].length + 2;
    if (length >= RUN_LENGTH || i === to - 1) {
      out.push({ key: `r${out.length}`, text: open.join("\n\n") });
      open = [];
      length = 0;
    }
  }
  return out;
}

/**
 * The blocks from `from` on, each one drawn without the parser a piece of its own, the others
 * joined in runs between them: a paragraph that streamed in keeps its piece when it is complete.
 */
function streamedPieces(blocks: string[], from: number, to: number): Piece[] {
  const out: Piece[] = [];
  let run = -1;
  const close = (end: number) => {
    if (run >= 0) out.push({ key: `b${run}`, text: blocks.slice(run, end).join("\n\n") });
    run = -1;
  };
  for (let i = from; i < to; i++) {
    if (quickBlock(blocks[i]) === null) {
      if (run < 0) run = i;
      continue;
    }
    close(i);
    out.push({ key: `b${i}`, text: blocks[i] });
  }
  close(to);
  return out;
}

/**
 * How many characters of whitespace `text` lacks at the end of `drawn`, when that is all they
 * differ by: a finished answer is its streamed text trimmed, and should keep what was drawn.
 */
function trimmedFrom(drawn: string, text: string): number {
  if (drawn.length <= text.length || !drawn.startsWith(text) || drawn.slice(text.length).trim()) return 0;
  return drawn.length - text.length;
}

/** What an answer's view keeps between refreshes. */
interface Drawn {
  splitter: BlockSplitter;
  text: string;
  /** How many blocks the text had when it was first drawn: those are parsed in runs. */
  first: number;
  /** The pieces of the blocks that streamed in, complete, up to block `covered`. */
  streamed: Piece[];
  covered: number;
}

/**
 * An answer as GitHub-flavoured Markdown, block by block. The blocks there already when it is
 * first drawn (a stored answer) are parsed in runs of blocks, few parses for the whole text. The
 * blocks that come while it streams are parsed once, when complete, together with the others
 * completed by the same refresh, except that a plain paragraph, heading, list or table is a piece of its own,
 * drawn without the parser; each is kept as it is: the growing last block is keyed as the piece
 * it starts, and nothing is joined afterwards, so when the answer finishes every block already
 * drawn stays.
 */
export const Markdown = memo(function Markdown({ text }: { text: string }) {
  const drawn = useRef<Drawn | null>(null);
  let trimmed = drawn.current ? trimmedFrom(drawn.current.text, text) : 0;
  // A text that is not the continuation of the one drawn (another answer) starts over.
  if (!drawn.current || (!trimmed && !text.startsWith(drawn.current.text)))
    drawn.current = { splitter: new BlockSplitter(), text, first: -1, streamed: [], covered: 0 };
  const state = drawn.current;
  if (!trimmed) state.text = text;
  let { stable, tail } = state.splitter.split(state.text);
  if (trimmed && trimmed >= tail.length) {
    // Cut into the blocks, which never happens to a streamed answer: drawn again from the text.
    trimmed = 0;
    state.splitter = new BlockSplitter();
    state.text = text;
    state.first = -1;
    ({ stable, tail } = state.splitter.split(text));
  }
  // The whitespace at the end of the last block is all the finished text takes off.
  if (trimmed) tail = tail.slice(0, tail.length - trimmed);
  // The first draw, or a text found to be one block after all (it has a link definition).
  if (state.first < 0 || stable.length < state.covered) {
    state.first = state.covered = stable.length;
    state.streamed = [];
  }
  if (stable.length > state.covered) {
    state.streamed.push(...streamedPieces(stable, state.covered, stable.length));
    state.covered = stable.length;
  }
  const pieces = [...runsOf(stable, 0, state.first), ...state.streamed];
  if (tail) pieces.push({ key: `b${stable.length}`, text: tail });
  return (
    <div className="chat-markdown">
      {/* The line breaks between pieces are the ones the whole text would have between them. */}
      {pieces.map((piece, i) => (
        <Fragment key={piece.key}>
          {i > 0 && "\n"}
          <MarkdownBlock text={piece.text} />
        </Fragment>
      ))}
    </div>
  );
});
