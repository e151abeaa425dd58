#include "server/ws/ws_connection.h"

namespace vontre {

boost::asio::awaitable<void> handle_ws_connection(WsStream ws, std::shared_ptr<LanServerState> state) {
  (void)state;
  co_return;
}

}  // namespace vontre
