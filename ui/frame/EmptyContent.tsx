/** The content area of a guarded route whose screen has not been built into this program yet. */
export function EmptyContent() {
  return <div className="h-full" />;
}
