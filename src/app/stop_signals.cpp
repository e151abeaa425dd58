#include "app/stop_signals.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <boost/asio/signal_set.hpp>

#include "support/store_file.h"

namespace vontre {

void stop_on_signals(boost::asio::io_context& io, std::shared_ptr<LanServerState> server) {
  auto signals = std::make_shared<boost::asio::signal_set>(io, SIGINT, SIGTERM);
  signals->async_wait([signals, server = std::move(server)](const boost::system::error_code& ec, int) {
    if (ec) return;
    // The signals get their default action back: a second one ends the process.
    boost::system::error_code ignored;
    signals->clear(ignored);
    // The waits below need the runtime's threads free for the closing connections.
    std::thread([server] {
      stop_lan_server(*server);
      server->server_stop->wait_until_ended(kStopCloseTimeout);
      finish_file_writes();
      std::fflush(nullptr);
      std::_Exit(0);
    }).detach();
  });
}

}  // namespace vontre
