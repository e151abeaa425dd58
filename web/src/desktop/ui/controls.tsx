// Small presentational pieces shared by the editor's views: buttons, fields, notice lines,
// view headers and pills. They hold no state.
import * as Label from "@radix-ui/react-label";
import type { ButtonHTMLAttributes, ReactNode } from "react";
import { BusyLabel } from "./BusyLabel";

type ButtonVariant = "primary" | "secondary" | "danger" | "ghost";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: "md" | "sm";
  icon?: ReactNode;
  iconOnly?: boolean;
  // With busyText, the button shows it while busy and keeps the width of the longer text.
  busy?: boolean;
  busyText?: string;
}

export function Button({
  variant = "secondary",
  size = "md",
  icon,
  iconOnly,
  busy = false,
  busyText,
  className,
  children,
  ...rest
}: ButtonProps) {
  const classes = ["btn"];
  if (variant !== "secondary") classes.push(`btn-${variant}`);
  if (size === "sm") classes.push("btn-sm");
  if (iconOnly) classes.push("btn-icon");
  if (className) classes.push(className);
  return (
    <button type="button" className={classes.join(" ")} {...rest}>
      {icon}
      {busyText === undefined ? (
        children
      ) : (
        <BusyLabel text={busy ? busyText : String(children)} reserve={[busyText, String(children)]} />
      )}
    </button>
  );
}

// A status line (polite live region) shown only when the text is not empty.
export function StatusLine({ text }: { text: string }) {
  if (text === "") return null;
  return (
    <p className="status-line" role="status">
      {text}
    </p>
  );
}

// An error line shown only when the text is not empty.
export function ErrorLine({ text }: { text: string }) {
  if (text === "") return null;
  return (
    <p className="error-line" role="alert">
      {text}
    </p>
  );
}

// A group's notice and error, in that order.
export function NoticeLines({ notice, error }: { notice: string; error: string }) {
  if (notice === "" && error === "") return null;
  return (
    <div className="flex flex-col gap-2">
      <StatusLine text={notice} />
      <ErrorLine text={error} />
    </div>
  );
}

export function ViewHeader({ title, description, children }: { title: string; description: ReactNode; children?: ReactNode }) {
  return (
    <header className="view-header">
      <div className="min-w-0">
        <h1 className="view-title">{title}</h1>
        <p className="view-description">{description}</p>
      </div>
      {children !== undefined && <div className="view-actions">{children}</div>}
    </header>
  );
}

export interface FieldProps {
  id: string;
  label: string;
  hint?: ReactNode;
  className?: string;
  children: ReactNode;
}

export function Field({ id, label, hint, className, children }: FieldProps) {
  return (
    <div className={className ? `field ${className}` : "field"}>
      <Label.Root htmlFor={id} className="field-label">
        {label}
      </Label.Root>
      {children}
      {hint !== undefined && <p className="field-hint">{hint}</p>}
    </div>
  );
}

type PillTone = "neutral" | "accent" | "success" | "danger" | "warning";

export function Pill({ tone = "neutral", children }: { tone?: PillTone; children: ReactNode }) {
  return <span className={tone === "neutral" ? "pill" : `pill pill-${tone}`}>{children}</span>;
}
