/**
 * Strips the model's reasoning blocks and HTML comments from a finished answer, so only what
 * the agent meant to say is kept and rendered.
 */
export function cleanAgentText(text: string | null | undefined): string {
  if (!text) return "";
  return text
    .replace(/<!--dify-deepseek-reasoning-->[\s\S]*?-->/gi, "")
    .replace(/<think(?:ing)?>[\s\S]*?<\/think(?:ing)?>/gi, "")
    .replace(/<think(?:ing)?>[\s\S]*$/i, "")
    .replace(/<\/?think(?:ing)?>/gi, "")
    .replace(/<!--[\s\S]*?-->/g, "")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}
