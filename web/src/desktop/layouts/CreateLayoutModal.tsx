// The create-layout dialog (being built).
import type { CreateLayoutModalProps } from "./layoutRecord";

export function CreateLayoutModal({ props }: { props: CreateLayoutModalProps }) {
  void props;
  return null;
}
