// The auto-switching subview of the Layouts view (being built).
import type { LayoutViewModel } from "../layouts/layoutRecord";
import type { SmartViewModel } from "./smartRecord";

export function AutoSwitchingView({ model }: { model: LayoutViewModel & SmartViewModel }) {
  void model;
  return (
    <section className="flex flex-col gap-3">
      <h2 className="card-title">Auto Switching</h2>
    </section>
  );
}
