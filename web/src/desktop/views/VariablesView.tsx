// Variables view (being built).
import type { VariablesViewProps } from "../model/records";
import { ViewHeader } from "../ui/controls";

export function VariablesView({ props }: { props: VariablesViewProps }) {
  void props;
  return (
    <div className="view">
      <ViewHeader title="Variables" description="" />
    </div>
  );
}
