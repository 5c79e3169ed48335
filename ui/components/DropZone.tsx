import { useState, type DragEvent, type ReactNode } from "react";

/**
 * An area that takes dropped files. The highlight ends when the pointer leaves the area itself,
 * not when it moves onto an element inside it (unless `endOnAnyLeave`), and on a drop.
 */
export function DropZone({
  onFiles,
  onClick,
  endOnAnyLeave = false,
  label,
  children,
  testId,
}: {
  onFiles: (files: File[]) => void;
  onClick?: () => void;
  endOnAnyLeave?: boolean;
  label: string;
  children: ReactNode;
  testId?: string;
}) {
  const [dragging, setDragging] = useState(false);
  const onDragLeave = (event: DragEvent<HTMLDivElement>) => {
    const next = event.relatedTarget as Node | null;
    if (endOnAnyLeave || !next || !event.currentTarget.contains(next)) setDragging(false);
  };
  return (
    <div
      role="button"
      tabIndex={0}
      aria-label={label}
      data-testid={testId}
      data-dragging={dragging}
      onClick={onClick}
      onKeyDown={(event) => {
        if (onClick && (event.key === "Enter" || event.key === " ")) {
          event.preventDefault();
          onClick();
        }
      }}
      onDragOver={(event) => {
        event.preventDefault();
        setDragging(true);
      }}
      onDragLeave={onDragLeave}
      onDrop={(event) => {
        event.preventDefault();
        setDragging(false);
        const files = [...(event.dataTransfer?.files ?? [])];
        if (files.length > 0) onFiles(files);
      }}
      className={`cursor-pointer rounded-xl border-2 border-dashed p-5 text-center transition-colors ${
        dragging ? "border-accent bg-accent-soft" : "border-line bg-surface"
      }`}
    >
      {children}
    </div>
  );
}
