// Logs view (being built).
import type { LogsViewProps } from "../model/records";
import { ViewHeader } from "../ui/controls";

export function LogsView({ props }: { props: LogsViewProps }) {
  void props;
  return (
    <div className="view">
      <ViewHeader title="Logs" description="" />
    </div>
  );
}
