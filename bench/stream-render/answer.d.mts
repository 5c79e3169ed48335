/** A deterministic Markdown report of about `targetBytes` characters. */
export function buildAnswer(targetBytes?: number): string;
/** The text cut into `count` equal pieces, as a stream would send them. */
export function pieces(text: string, count: number): string[];
