import { useEffect, useRef, useState, type ReactNode } from "react";
import "./export.css";

export type ExportResult = "done" | "cancelled" | "failed";

interface ExportButtonProps {
  label: string;
  icon: ReactNode;
  /** Said briefly after the action worked: "Copied", "Saved". */
  doneText: string;
  failText: string;
  run(): Promise<ExportResult>;
}

/** A small text button that runs one export and says for a moment how it went. */
export function ExportButton({ label, icon, doneText, failText, run }: ExportButtonProps) {
  const [said, setSaid] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const click = async () => {
    let result: ExportResult;
    try {
      result = await run();
    } catch {
      result = "failed";
    }
    clearTimeout(timer.current);
    setSaid(result === "done" ? doneText : result === "failed" ? failText : "");
    timer.current = setTimeout(() => setSaid(""), 2000);
  };
  return (
    <span className="inline-flex items-center gap-1">
      <button
        type="button"
        onClick={click}
        className="inline-flex items-center gap-1 rounded-md px-1.5 py-0.5 text-xs font-medium text-muted hover:bg-surface-2 hover:text-ink"
      >
        {icon}
        {label}
      </button>
      {said && (
        <span role="status" className={`text-xs ${said === failText ? "text-danger" : "text-muted"}`}>
          {said}
        </span>
      )}
    </span>
  );
}
