const ACTION_WORDS = new Set(
  (
    "import ingest save store upload delete remove update edit rename change create add insert write send post " +
    "publish schedule sync connect disconnect run generate build refresh move merge convert export download"
  ).split(" "),
);

/** Whether the text names something that could change stored data: whole words, any case. */
export function hasActionWord(text: string): boolean {
  return (text.toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? []).some((word) => ACTION_WORDS.has(word));
}
