// Launch at login through the desktop shell.
import { invoke } from "../core";

export const isEnabled = (): Promise<boolean> => invoke<boolean>("plugin:autostart|is_enabled");
export const enable = (): Promise<void> => invoke<void>("plugin:autostart|enable");
export const disable = (): Promise<void> => invoke<void>("plugin:autostart|disable");
