// The program's stop, the same on SIGTERM, on SIGINT (Ctrl-C) and when the window was
// closed: the window's page stores its pending edits (while that makes progress; the window
// has done it already when it closed), the layouts that the page handed over and no save
// stored are stored (a line on standard error names what is dropped), the LAN server stops
// accepting and closes its WebSocket connections with a close frame, the file writes under way
// finish, and the process exits with status 0. It runs once: a signal that comes while it runs
// ends the process at once (the signal's own default action).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "server/lan_server_state.h"

namespace vontre {

// How long the stop waits for the WebSocket connections to finish their close.
inline constexpr std::chrono::seconds kStopCloseTimeout{5};

// The line of a stop that drops layout edits: "{prefix}: {reason}".
inline constexpr const char* kDroppedAtStopPrefix = "unsaved layout edits dropped at the stop";

class ProgramStop {
 public:
  struct Steps {
    // The window's page stores its pending edits; bounds its own wait.
    std::function<void()> flush_page;
    // The layouts held for the page are stored; the error names what is dropped.
    std::function<Status<std::string>()> store_held_layouts;
  };

  ProgramStop(std::shared_ptr<LanServerState> server, Steps steps);

  // Handles SIGTERM and SIGINT on `io` from now on: the first starts the stop on a thread of
  // its own (the runtime's threads stay free for the closing connections).
  void stop_on_signals(boost::asio::io_context& io);

  // Runs the stop on the calling thread, after the page's flush when `flush_page`. A second
  // caller waits here until the first has ended the process.
  [[noreturn]] void run(bool flush_page);

 private:
  // True for the first caller only; every later one is to leave the stop to it.
  bool begin();

  std::shared_ptr<LanServerState> server_;
  Steps steps_;
  std::atomic<bool> begun_{false};
  std::shared_ptr<boost::asio::signal_set> signals_;
};

}  // namespace vontre
