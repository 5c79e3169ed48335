const REFUSAL =
  /(?:^|[^\p{L}\p{N}'])(?:do not|don't|dont|no need to|never|without)(?![\p{L}\p{N}])[^.!?\n]{0,40}?(?<![\p{L}\p{N}])(?:save|saving|import|importing|upload|uploading|store|storing|index|indexing)(?![\p{L}\p{N}])/iu;
const ASKS: readonly RegExp[] = [
  /(?<![\p{L}\p{N}])(?:save|saved|import|upload|persist)(?![\p{L}\p{N}])/iu,
  /(?<![\p{L}\p{N}])store (?:this|it|the file|these files|the data)(?![\p{L}\p{N}])/iu,
  /(?<![\p{L}\p{N}])add (?:this|it|the file|these files|the data) to(?![\p{L}\p{N}])/iu,
  /(?<![\p{L}\p{N}])index (?:this|it|the file|these files|the document)(?![\p{L}\p{N}])/iu,
  /(?:knowledge base|ai knowledge|my workspace|the workspace)[^\n]*?(?<![\p{L}\p{N}])(?:add|save|import|upload|store|index)(?![\p{L}\p{N}])/iu,
];

/** Whether the user's words ask for the attached files to be saved or imported; a refusal wins. */
export function wantsToSave(text: string): boolean {
  const t = text.trim();
  if (!t || REFUSAL.test(t)) return false;
  return ASKS.some((pattern) => pattern.test(t));
}
