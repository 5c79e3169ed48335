import { Loader2, type LucideIcon } from "lucide-react";
import type { ButtonHTMLAttributes, ReactNode } from "react";

export type ButtonVariant = "primary" | "secondary" | "danger" | "ghost";

const VARIANTS: Record<ButtonVariant, string> = {
  primary: "bg-accent text-accent-ink hover:opacity-90",
  secondary: "border border-line bg-surface text-ink hover:bg-surface-2",
  danger: "border border-danger/40 bg-danger-soft text-danger hover:bg-danger/10",
  ghost: "text-muted hover:bg-surface-2 hover:text-ink",
};

const BASE =
  "inline-flex items-center justify-center gap-2 rounded-lg px-3 py-2 text-sm font-medium transition disabled:cursor-not-allowed disabled:opacity-50";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  icon?: LucideIcon;
  /** Shows a spinner in place of the icon and disables the button. */
  busy?: boolean;
  /** The label is hidden on narrow windows and kept for assistive technology. */
  compactLabel?: boolean;
  children?: ReactNode;
}

/** The one button of every screen: a variant, an optional icon, and a busy state. */
export function Button({
  variant = "secondary",
  icon: Icon,
  busy = false,
  compactLabel = false,
  disabled,
  className = "",
  type = "button",
  children,
  ...rest
}: ButtonProps) {
  const glyph = busy ? (
    <Loader2 aria-hidden className="size-4 animate-spin" data-testid="button-spinner" />
  ) : Icon ? (
    <Icon aria-hidden className="size-4" />
  ) : null;
  return (
    <button
      type={type}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
      className={`${BASE} ${VARIANTS[variant]} ${className}`}
      {...rest}
    >
      {glyph}
      {children !== undefined && <span className={compactLabel ? "max-sm:sr-only" : undefined}>{children}</span>}
    </button>
  );
}

/** A square button with an icon only; `label` is its tooltip and accessible name. */
export function IconButton({
  icon,
  label,
  ...rest
}: Omit<ButtonProps, "children" | "icon" | "compactLabel"> & { icon: LucideIcon; label: string }) {
  return <Button icon={icon} title={label} aria-label={label} className="px-2" {...rest} />;
}
