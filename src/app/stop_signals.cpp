#include "app/stop_signals.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <boost/asio/signal_set.hpp>

#include "support/store_file.h"

namespace vontre {

void stop_on_signals(boost::asio::io_context& io, std::shared_ptr<LanServerState> server,
                     std::function<void()> before_stop) {
  auto signals = std::make_shared<boost::asio::signal_set>(io, SIGINT, SIGTERM);
  signals->async_wait([signals, server = std::move(server), before_stop = std::move(before_stop)](
                          const boost::system::error_code& ec, int) {
    if (ec) return;
    // The signals get their default action back: a second one ends the process.
    boost::system::error_code ignored;
    signals->clear(ignored);
    // The waits below need the runtime's threads free for the closing connections.
    std::thread([server, before_stop] {
      if (before_stop) before_stop();
      stop_lan_server(*server);
      server->server_stop->wait_until_ended(kStopCloseTimeout);
      finish_file_writes();
      std::fflush(nullptr);
      std::_Exit(0);
    }).detach();
  });
}

}  // namespace vontre
