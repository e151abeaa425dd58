// VariableModal (being built).
import type { VariableModalProps } from "../model/records";

export function VariableModal({ props }: { props: VariableModalProps }) {
  void props;
  return null;
}
