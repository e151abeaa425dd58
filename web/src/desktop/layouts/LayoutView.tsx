// The Layouts view: its title, and the manage, editor and auto-switching subviews.
import { AutoSwitchingView } from "../smart/AutoSwitchingView";
import type { LayoutViewModel } from "./layoutRecord";
import type { SmartViewModel } from "../smart/smartRecord";

export function LayoutView({ model }: { model: LayoutViewModel & SmartViewModel }) {
  return (
    <div className="view">
      <header className="view-header">
        <div className="min-w-0">
          <h1 className="view-title">Layouts</h1>
          <p className="view-description">Manage now shows only layout cards. Click any layout card to open its editor.</p>
        </div>
      </header>
      {model.layoutSubview === "auto_switching" && <AutoSwitchingView model={model} />}
    </div>
  );
}
