/*
 * Each accessor dereferences the server's shared pointer and returns a reference to the store the
 * server itself holds.
 */
#include "app/server_access.h"

namespace vontre {

SharedStore<GridLayoutStore>& grid_layout_store_of(const LanServerState& server) { return *server.grid_layouts; }
ActionLogMutex& action_log_of(const LanServerState& server) { return *server.action_log; }

}  // namespace vontre
