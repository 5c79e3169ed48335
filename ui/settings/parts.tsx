import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

export function Section({ title, icon: Icon, actions, children }: { title: string; icon?: LucideIcon; actions?: ReactNode; children: ReactNode }) {
  return (
    <section aria-label={title} className="flex flex-col gap-3 rounded-lg border border-line bg-surface p-4">
      <div className="flex items-start justify-between gap-2">
        <h2 className="flex items-center gap-2 text-base font-semibold text-ink">
          {Icon && <Icon aria-hidden className="size-4 text-accent" />} {title}
        </h2>
        {actions}
      </div>
      {children}
    </section>
  );
}

export const inputClass = "w-full rounded-md border border-line bg-surface px-3 py-2 text-sm text-ink disabled:opacity-60";
export const labelClass = "flex flex-col gap-1 text-sm font-medium text-ink";
export const hintClass = "text-xs text-muted";
