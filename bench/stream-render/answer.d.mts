/** A deterministic Markdown report of about `targetBytes` characters. */
export function buildAnswer(targetBytes?: number): string;
/** The text cut into `count` equal pieces, as a stream would send them. */
export function pieces(text: string, count: number): string[];
/** List and quote shapes whose margins meet at their edges. */
export const LIST_SHAPES: string[];
/** Answers holding every shape, in the middle and first and last. */
export function layoutAnswers(): string[];
