// A two-state switch with its text beside it.
import * as RadixSwitch from "@radix-ui/react-switch";

export interface SwitchProps {
  id?: string;
  checked: boolean;
  disabled?: boolean;
  name: string;
  text?: string;
  onChange(checked: boolean): void;
}

export function Switch({ id, checked, disabled, name, text, onChange }: SwitchProps) {
  return (
    <span className="switch-row">
      <RadixSwitch.Root
        id={id}
        className="switch-root"
        checked={checked}
        disabled={disabled}
        aria-label={name}
        onCheckedChange={onChange}
      >
        <RadixSwitch.Thumb className="switch-thumb" />
      </RadixSwitch.Root>
      {text !== undefined && <span>{text}</span>}
    </span>
  );
}
