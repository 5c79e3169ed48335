import type { ReactNode } from "react";

/** Logo and name above the cards of the screens outside the frame. */
export function Brand() {
  return (
    <div className="mb-6 flex items-center justify-center gap-2.5">
      <img src="/logo.png" alt="Velmora Agent" className="size-9 rounded-lg" />
      <h1 className="text-xl font-semibold tracking-tight text-ink">Velmora Agent</h1>
    </div>
  );
}

/** The page of a screen outside the frame: centred, the brand above its card. */
export function BrandedPage({ wide = false, children }: { wide?: boolean; children: ReactNode }) {
  return (
    <div className="flex min-h-dvh items-center justify-center bg-canvas px-4 py-10">
      <div className={`w-full ${wide ? "max-w-lg" : "max-w-md"}`}>
        <Brand />
        {children}
      </div>
    </div>
  );
}

/** The card that holds such a screen's form; `shadow-card` is the small shadow drawn without a blur. */
export const cardClass = "rounded-2xl border border-line bg-surface p-6 shadow-card sm:p-7";

/** A labelled input with a leading icon, as the sign-in form uses them. */
export const fieldClass =
  "w-full rounded-lg border border-line bg-surface py-2 pl-9 pr-3 text-sm text-ink placeholder:text-muted/70 outline-none transition-colors focus:border-accent focus:ring-2 focus:ring-accent/20 focus-visible:outline-none";

export const primaryButtonClass =
  "inline-flex w-full items-center justify-center gap-2 rounded-lg bg-accent px-4 py-2.5 text-sm font-medium text-accent-ink transition-opacity hover:opacity-90 disabled:cursor-not-allowed disabled:opacity-50";

export const linkButtonClass = "font-medium text-accent hover:underline";
