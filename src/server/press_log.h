// Presses appended to the action log from the network threads. A press that
// finds no append under way writes its entry itself, at once; one that finds
// one under way hands its entry to that writer and waits for it without
// holding its thread. The entries that queue up during one write go into the
// file together with the next, so the log is never a queue of one write per
// press behind one mutex. Every press resumes only once its entry is written.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "server/action_logs/action_log.h"

namespace vontre {

class PressLog {
 public:
  // Returns once `entry` is in the log (or its failure printed).
  boost::asio::awaitable<void> append(ActionLogMutex& log, ActionLogEntry entry);

 private:
  struct Waiting {
    boost::asio::any_completion_handler<void()> handler;
    boost::asio::any_io_executor executor;  // where the handler runs
  };
  bool try_begin();
  // Writes `batch`, resumes `waiting`, then the entries queued meanwhile, a
  // few rounds on this thread and then on the executor of a waiting press.
  void write_and_drain(ActionLogMutex& log, std::vector<ActionLogEntry> batch, std::vector<Waiting> waiting);

  std::mutex mutex_;
  bool writing_ = false;
  std::vector<ActionLogEntry> queued_;
  std::vector<Waiting> waiting_;
};

}  // namespace vontre
