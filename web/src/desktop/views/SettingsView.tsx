// Settings view (being built).
import type { SettingsViewProps } from "../model/records";
import { ViewHeader } from "../ui/controls";

export function SettingsView({ props }: { props: SettingsViewProps }) {
  void props;
  return (
    <div className="view">
      <ViewHeader title="Settings" description="" />
    </div>
  );
}
