// The remote grid client: the token page until connected, then the grid.
import { defaultApiBase } from "../lib/media";
import { LanSocketProvider, useLanSocket } from "./LanSocketProvider";
import { RemoteGrid } from "./RemoteGrid";
import { TokenGate } from "./TokenGate";

function RemoteSwitch({ apiBase }: { apiBase: string }) {
  const { requiresTokenEntry } = useLanSocket();
  return requiresTokenEntry ? <TokenGate networkShareUrl={apiBase} /> : <RemoteGrid apiBase={apiBase} />;
}

export function RemoteApp() {
  const apiBase = defaultApiBase();
  return (
    <LanSocketProvider apiBase={apiBase}>
      <RemoteSwitch apiBase={apiBase} />
    </LanSocketProvider>
  );
}
