// The parts of the LAN server state that the desktop side changes: the
// grid-layout store and the action log, reached the one way the server keeps them.
#pragma once

#include "grid/grid_layout.h"
#include "server/action_logs/action_log.h"
#include "server/lan_server_state.h"
#include "support/shared_store.h"

namespace vontre {

SharedStore<GridLayoutStore>& grid_layout_store_of(const LanServerState& server);
ActionLogMutex& action_log_of(const LanServerState& server);

}  // namespace vontre
