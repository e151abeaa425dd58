#include "server/press_log.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vontre {
namespace asio = boost::asio;

namespace {

constexpr int kRoundsOnOneThread = 4;

}  // namespace

bool PressLog::try_begin() {
  std::lock_guard lock(mutex_);
  if (writing_) return false;
  writing_ = true;
  return true;
}

asio::awaitable<void> PressLog::append(ActionLogMutex& log, ActionLogEntry entry) {
  if (try_begin()) {
    write_and_drain(log, {std::move(entry)}, {});
    co_return;
  }
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, &log, &entry](auto handler) {
        asio::any_io_executor executor = asio::get_associated_executor(handler, asio::system_executor());
        {
          std::lock_guard lock(mutex_);
          if (writing_) {
            queued_.push_back(std::move(entry));
            waiting_.push_back(Waiting{asio::any_completion_handler<void()>(std::move(handler)), std::move(executor)});
            return;
          }
          writing_ = true;  // the writer finished in the meantime
        }
        write_and_drain(log, {std::move(entry)}, {});
        asio::post(executor, std::move(handler));
      },
      asio::use_awaitable);
}

void PressLog::write_and_drain(ActionLogMutex& log, std::vector<ActionLogEntry> batch, std::vector<Waiting> waiting) {
  for (int round = 1;; ++round) {
    append_action_log_entries(log, batch);
    for (Waiting& press : waiting) asio::post(press.executor, std::move(press.handler));
    std::lock_guard lock(mutex_);
    if (queued_.empty()) {
      writing_ = false;
      return;
    }
    batch = std::move(queued_);
    waiting = std::move(waiting_);
    queued_.clear();
    waiting_.clear();
    if (round == kRoundsOnOneThread) {
      // Under steady load, the thread that began goes back to its own
      // connections; a thread of a waiting press goes on.
      asio::any_io_executor next = waiting.front().executor;
      asio::post(next, [this, &log, batch = std::move(batch), waiting = std::move(waiting)]() mutable {
        write_and_drain(log, std::move(batch), std::move(waiting));
      });
      return;
    }
  }
}

}  // namespace vontre
