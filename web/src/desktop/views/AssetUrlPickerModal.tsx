// AssetUrlPickerModal (being built).
import type { AssetUrlPickerModalProps } from "../model/records";

export function AssetUrlPickerModal({ props }: { props: AssetUrlPickerModalProps }) {
  void props;
  return null;
}
