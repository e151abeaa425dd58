// Scripts view (being built).
import type { ScriptsViewProps } from "../model/records";
import { ViewHeader } from "../ui/controls";

export function ScriptsView({ props }: { props: ScriptsViewProps }) {
  void props;
  return (
    <div className="view">
      <ViewHeader title="Scripts" description="" />
    </div>
  );
}
