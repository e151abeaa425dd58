#include "app/stop_signals.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/store_file.h"

namespace vontre {

ProgramStop::ProgramStop(std::shared_ptr<LanServerState> server, Steps steps)
    : server_(std::move(server)), steps_(std::move(steps)) {}

bool ProgramStop::begin() { return !begun_.exchange(true); }

void ProgramStop::stop_on_signals(boost::asio::io_context& io) {
  signals_ = std::make_shared<boost::asio::signal_set>(io, SIGINT, SIGTERM);
  signals_->async_wait([this, signals = signals_](const boost::system::error_code& ec, int signal_number) {
    if (ec) return;
    // The signals get their default action back: a second one ends the process.
    boost::system::error_code ignored;
    signals->clear(ignored);
    if (begun_.load()) {
      // The window's close began the stop: this signal ends the process at once.
      std::raise(signal_number);
      return;
    }
    std::thread([this] { run(true); }).detach();
  });
}

void ProgramStop::run(bool flush_page) {
  if (!begin()) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (flush_page && steps_.flush_page) steps_.flush_page();
  if (steps_.store_held_layouts) {
    if (auto stored = steps_.store_held_layouts(); !stored)
      std::fprintf(stderr, "%s: %s\n", kDroppedAtStopPrefix, stored.error().c_str());
  }
  stop_lan_server(*server_);
  server_->server_stop->wait_until_ended(kStopCloseTimeout);
  finish_file_writes();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace vontre
