// A number field over a stored number. The text stays as typed while it reads as the stored
// value (so "-" or "12." can be typed on the way to a number); otherwise, and on leaving the
// field, it shows the stored value, e.g. the clamped delay after 70000 was typed.
import { useLayoutEffect, useRef } from "react";
import { readNumberField } from "./actionRules";

export interface NumberInputProps {
  id: string;
  value: number;
  min: number;
  max: number;
  disabled: boolean;
  onText(text: string): void;
}

export function NumberInput({ id, value, min, max, disabled, onText }: NumberInputProps) {
  const ref = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    const node = ref.current;
    if (node && readNumberField(node.value) !== value) node.value = String(value);
  });
  return (
    <input
      ref={ref}
      id={id}
      type="number"
      className="input tabular"
      min={min}
      max={max}
      step={1}
      defaultValue={String(value)}
      disabled={disabled}
      onChange={(event) => onText(event.target.value)}
      onBlur={(event) => {
        if (event.target.value !== String(value)) event.target.value = String(value);
      }}
    />
  );
}
