import type { SnippetPiece } from "./searchApi";

/** A hit's snippet: its words as text, the found ones marked; nothing of the data is markup. */
export function Snippet({ pieces }: { pieces: SnippetPiece[] }) {
  return (
    <span data-testid="search-snippet">
      {pieces.map((p, i) =>
        p.mark ? (
          <mark key={i} className="rounded-sm bg-accent-soft px-0.5 font-semibold text-accent">
            {p.text}
          </mark>
        ) : (
          <span key={i}>{p.text}</span>
        ),
      )}
    </span>
  );
}
