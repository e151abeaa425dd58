#include "server/press_log.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vontre {
namespace asio = boost::asio;

namespace {

constexpr int kRoundsOnOneThread = 4;

}  // namespace

asio::awaitable<void> PressLog::append(ActionLogMutex& log, ActionLogEntry entry) {
  Waiter me;
  me.line = serialize_action_log_entry(entry);
  std::vector<Waiter*> batch;
  {
    std::lock_guard lock(mutex_);
    if (!writing_) {
      writing_ = true;
      queued_.push_back(&me);
      batch.swap(queued_);  // this press and any the last writer left queued
    }
  }
  if (!batch.empty()) {
    write_and_drain(log, std::move(batch), co_await asio::this_coro::executor);
    co_return;
  }
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, &log, &me](auto handler) {
        me.executor = asio::get_associated_executor(handler, asio::system_executor());
        me.handler.emplace(std::move(handler));
        std::vector<Waiter*> batch;
        {
          std::lock_guard lock(mutex_);
          queued_.push_back(&me);
          if (writing_) return;
          writing_ = true;  // the writer finished in the meantime
          batch.swap(queued_);
        }
        asio::any_io_executor executor = me.executor;
        write_and_drain(log, std::move(batch), std::move(executor));
      },
      asio::use_awaitable);
}

void PressLog::resume(const std::vector<Waiter*>& batch) {
  for (Waiter* press : batch) {
    // A press that wrote its own entry is not waiting.
    if (!press->handler) continue;
    // Once posted, the press may go on (and its Waiter end) at any moment.
    asio::any_io_executor executor = std::move(press->executor);
    asio::any_completion_handler<void()> handler(std::move(*press->handler));
    asio::post(executor, std::move(handler));
  }
}

void PressLog::write_and_drain(ActionLogMutex& log, std::vector<Waiter*> batch, asio::any_io_executor executor) {
  for (int round = 1;; ++round) {
    lines_.clear();
    for (const Waiter* press : batch) lines_.push_back(press->line);
    append_action_log_texts(log, lines_);
    {
      // The next press may write while this thread resumes the written ones.
      std::lock_guard lock(mutex_);
      writing_ = false;
    }
    resume(batch);
    batch.clear();
    std::lock_guard lock(mutex_);
    if (writing_ || queued_.empty()) {
      if (queued_.empty()) batch.swap(queued_);  // its capacity serves the next presses
      return;
    }
    if (round == kRoundsOnOneThread) {
      // Under steady load, the press that began goes back to its connection
      // and the queued presses are written in a handler of their own.
      asio::post(executor, [this, &log, executor]() mutable { resume_writing(log, std::move(executor)); });
      return;
    }
    writing_ = true;
    batch.swap(queued_);  // queued_ gets the written batch's vector, empty, capacity kept
  }
}

void PressLog::resume_writing(ActionLogMutex& log, asio::any_io_executor executor) {
  std::vector<Waiter*> batch;
  {
    std::lock_guard lock(mutex_);
    if (writing_ || queued_.empty()) return;
    writing_ = true;
    batch.swap(queued_);
  }
  write_and_drain(log, std::move(batch), std::move(executor));
}

}  // namespace vontre
