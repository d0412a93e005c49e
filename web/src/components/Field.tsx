// A labelled text entry; extra attributes (type, autocomplete, required...) pass through to the input.
import type { JSX } from "preact";

export interface FieldProps extends Omit<JSX.InputHTMLAttributes<HTMLInputElement>, "value" | "onInput" | "label"> {
  label: string;
  value: string;
  onValue: (value: string) => void;
  /** Keeps the label for screen readers only. */
  hideLabel?: boolean;
}

export function Field({ label, value, onValue, hideLabel, ...input }: FieldProps) {
  return (
    <label class="field-label">
      <span class={hideLabel ? "visually-hidden" : undefined}>{label}</span>
      <input
        class="field"
        {...input}
        value={value}
        onInput={(e) => onValue((e.currentTarget as HTMLInputElement).value)}
      />
    </label>
  );
}
