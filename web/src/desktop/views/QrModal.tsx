// QrModal (being built).
import type { QrModalProps } from "../model/records";

export function QrModal({ props }: { props: QrModalProps }) {
  void props;
  return null;
}
