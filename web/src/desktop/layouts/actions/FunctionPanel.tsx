// The button editor's Function panel (being built).
import type { FunctionPanelProps } from "./types";

export function FunctionPanel(props: FunctionPanelProps) {
  void props;
  return null;
}
