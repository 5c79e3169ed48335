/**
 * Files another screen hands to the chat screen just before opening it. Held in memory only,
 * and taken at most once.
 */
let pending: File[] = [];

export function setPendingChatFiles(files: File[]): void {
  pending = [...files];
}

export function takePendingChatFiles(): File[] {
  const taken = pending;
  pending = [];
  return taken;
}
