import { memo } from "react";
import ReactMarkdown, { defaultUrlTransform, type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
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
 * An answer as GitHub-flavoured Markdown. Link and image addresses go through the renderer's
 * default transform, which keeps relative addresses and http, https, irc, ircs, mailto and xmpp
 * and empties every other scheme.
 */
export const Markdown = memo(function Markdown({ text }: { text: string }) {
  return (
    <div className="chat-markdown">
      <ReactMarkdown remarkPlugins={REMARK_PLUGINS} urlTransform={defaultUrlTransform} components={COMPONENTS}>
        {text}
      </ReactMarkdown>
    </div>
  );
});
