import type { TurnOptions } from "./extensions";

/**
 * Just the user's text: no files, no context, not a regeneration. Only such a turn can wait in
 * the offline queue, since nothing else of it needs this moment's screen to be sent.
 */
export function isPlainTurn(turn: { regenerate: boolean; files: File[]; options: TurnOptions; text: string }): boolean {
  const { regenerate, files, options, text } = turn;
  return !regenerate && files.length === 0 && !options.userMessage && !options.context && Boolean(text);
}
