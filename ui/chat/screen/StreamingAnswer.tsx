import { memo, useRef } from "react";
import { Avatar } from "../message/MessageView";
import { Markdown } from "../message/Markdown";
import { BlockSplitter } from "./blocks";

/**
 * The answer of the running turn. Completed blocks keep their rendered form (memoised by
 * content); only the growing tail is rendered again.
 */
export const StreamingAnswer = memo(function StreamingAnswer({ text, incremental = true }: { text: string; incremental?: boolean }) {
  const splitter = useRef<BlockSplitter | null>(null);
  splitter.current ??= new BlockSplitter();
  const { stable, tail } = incremental ? splitter.current.split(text) : { stable: [], tail: text };
  return (
    <article className="flex gap-3" data-testid="message-streaming">
      <Avatar role="assistant" />
      <div className="min-w-0 flex-1">
        <header className="flex h-8 items-center">
          <span className="text-sm font-semibold text-ink">Velmora</span>
        </header>
        <div className="flex flex-col gap-[0.6em] text-ink">
          {stable.map((block, i) => (
            <Markdown key={i} text={block} />
          ))}
          {tail && <Markdown text={tail} />}
        </div>
      </div>
    </article>
  );
});
