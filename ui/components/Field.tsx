import { Search } from "lucide-react";
import { useId, type InputHTMLAttributes, type ReactNode, type SelectHTMLAttributes } from "react";

export const inputClass =
  "w-full rounded-lg border border-line bg-surface px-3 py-2 text-sm text-ink placeholder:text-muted/70 outline-none transition-colors focus:border-accent focus:ring-2 focus:ring-accent/20 focus-visible:outline-none disabled:opacity-60";

interface LabelledProps {
  label: string;
  hint?: ReactNode;
}

function Labelled({ id, label, hint, children }: LabelledProps & { id: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-sm font-medium text-ink">
        {label}
      </label>
      {children}
      {hint && <p className="text-xs text-muted">{hint}</p>}
    </div>
  );
}

export type TextFieldProps = LabelledProps &
  Omit<InputHTMLAttributes<HTMLInputElement>, "onChange" | "value"> & {
    value: string;
    onChange: (value: string) => void;
  };

/** A labelled text input; `type="password"` fields never offer saved passwords. */
export function TextField({ label, hint, value, onChange, id, type = "text", className = "", ...rest }: TextFieldProps) {
  const ownId = useId();
  const fieldId = id ?? ownId;
  const masked = type === "password";
  return (
    <Labelled id={fieldId} label={label} hint={hint}>
      <input
        id={fieldId}
        type={type}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        autoComplete={masked ? "new-password" : rest.autoComplete}
        className={`${inputClass} ${className}`}
        {...rest}
      />
    </Labelled>
  );
}

export interface SelectOption {
  value: string;
  label: string;
}

export type SelectFieldProps = LabelledProps &
  Omit<SelectHTMLAttributes<HTMLSelectElement>, "onChange" | "value"> & {
    value: string;
    options: readonly SelectOption[];
    onChange: (value: string) => void;
  };

/** A labelled choice. A value outside the options is still shown, so nothing changes unasked. */
export function SelectField({ label, hint, value, options, onChange, id, ...rest }: SelectFieldProps) {
  const ownId = useId();
  const fieldId = id ?? ownId;
  const known = options.some((option) => option.value === value);
  return (
    <Labelled id={fieldId} label={label} hint={hint}>
      <select id={fieldId} value={value} onChange={(event) => onChange(event.target.value)} className={inputClass} {...rest}>
        {!known && <option value={value}>{value}</option>}
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </Labelled>
  );
}

export interface CheckboxProps {
  label: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
  hint?: ReactNode;
}

export function Checkbox({ label, checked, onChange, disabled, hint }: CheckboxProps) {
  return (
    <label className="flex items-start gap-2 text-sm text-ink">
      <input
        type="checkbox"
        className="mt-0.5 size-4 accent-accent"
        checked={checked}
        disabled={disabled}
        onChange={(event) => onChange(event.target.checked)}
      />
      <span className="flex flex-col gap-0.5">
        <span>{label}</span>
        {hint && <span className="text-xs text-muted">{hint}</span>}
      </span>
    </label>
  );
}

/** A search box with a leading icon; `label` is its accessible name. */
export function SearchField({
  value,
  onChange,
  placeholder,
  label,
}: {
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  label: string;
}) {
  return (
    <div className="relative">
      <Search aria-hidden className="pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 text-muted" />
      <input
        type="search"
        value={value}
        aria-label={label}
        placeholder={placeholder}
        onChange={(event) => onChange(event.target.value)}
        className={`${inputClass} pl-9`}
      />
    </div>
  );
}
