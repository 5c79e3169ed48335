import type { ReactNode } from "react";
import { foundMessageId } from "./useFoundMessage";

/**
 * A message of the conversation with the anchor a search opens it at; the one found is marked.
 * It lays out as its message alone (display: contents).
 */
export function FoundMessage({ index, found, children }: { index: number; found: boolean; children: ReactNode }) {
  return (
    <div
      id={foundMessageId(index)}
      data-found-message={found ? "" : undefined}
      className={found ? "contents [&>*]:rounded-xl [&>*]:ring-2 [&>*]:ring-accent [&>*]:ring-offset-4 [&>*]:ring-offset-canvas" : "contents"}
    >
      {children}
    </div>
  );
}
