// Assets view (being built).
import type { AssetsViewProps } from "../model/records";
import { ViewHeader } from "../ui/controls";

export function AssetsView({ props }: { props: AssetsViewProps }) {
  void props;
  return (
    <div className="view">
      <ViewHeader title="Assets" description="" />
    </div>
  );
}
