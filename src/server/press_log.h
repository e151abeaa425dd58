// Presses appended to the action log from the network threads. A press that
// finds no append under way writes its entry itself, at once; one that finds
// one under way queues its entry and waits without holding its thread. A
// writer lets the next one begin as soon as its write is done, and writes the
// entries queued meanwhile when nobody else has: the log is never a queue of
// one write per press behind one mutex. Every press resumes only once its
// entry is written.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
  // A press and its serialized entry, on the press's own coroutine frame: a
  // writer reads the line from there, so nothing of it is freed on another
  // thread.
  struct Waiter {
    std::string line;
    // Set for a press that waits; the writer posts it once the line is written.
    std::optional<boost::asio::any_completion_handler<void()>> handler;
    boost::asio::any_io_executor executor;
  };
  // Writes `batch` (with the writer's role held), hands the role back,
  // resumes the batch's waiting presses, then takes the presses queued
  // meanwhile unless another writer has: a few rounds on this thread, then in
  // a handler posted to `executor` (the first writer's).
  void write_and_drain(ActionLogMutex& log, std::vector<Waiter*> batch, boost::asio::any_io_executor executor);
  // Writes the queued presses unless a writer is at work.
  void resume_writing(ActionLogMutex& log, boost::asio::any_io_executor executor);
  static void resume(const std::vector<Waiter*>& batch);

  std::mutex mutex_;
  bool writing_ = false;  // the writer's role: one thread writes at a time
  std::vector<Waiter*> queued_;
  std::vector<std::string_view> lines_;  // used by the role's holder only
};

}  // namespace vontre
