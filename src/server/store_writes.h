// Store writes off the network threads: a thread of its own applies changes to
// one shared store and writes the file (sync and rename included), while the
// press that asked waits without holding a network thread. Changes that queue
// up behind a write are applied in their order and written together, once,
// with the newest value; each is answered only after the write that holds it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/system_executor.hpp>

#include "support/result.h"
#include "support/shared_store.h"

namespace vontre {

template <class T>
class StoreWriteQueue {
 public:
  // A changed copy of the value, or why the change is refused.
  using Change = std::function<Result<T>(T)>;
  // Writes the value; what the store keeps, or the write's error.
  using Save = std::function<Result<T>(const T&)>;
  // Nothing once the change is written and stored, else its error.
  using Handler = boost::asio::any_completion_handler<void(std::optional<std::string>)>;

  StoreWriteQueue(std::shared_ptr<SharedStore<T>> store, Save save)
      : store_(std::move(store)), save_(std::move(save)), thread_([this] { run(); }) {}
  ~StoreWriteQueue() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  StoreWriteQueue(const StoreWriteQueue&) = delete;
  StoreWriteQueue& operator=(const StoreWriteQueue&) = delete;

  // Queues `change`; the completion comes on the token's executor (the
  // waiting connection's strand) after the write.
  template <class Token>
  auto async_apply(Change change, Token&& token) {
    return boost::asio::async_initiate<Token, void(std::optional<std::string>)>(
        [this](auto handler, Change change) {
          boost::asio::any_io_executor executor =
              boost::asio::get_associated_executor(handler, boost::asio::system_executor());
          {
            std::lock_guard lock(mutex_);
            queue_.push_back(Pending{std::move(change), Handler(std::move(handler)), std::move(executor)});
          }
          wake_.notify_one();
        },
        token, std::move(change));
  }

 private:
  struct Pending {
    Change change;
    Handler handler;
    boost::asio::any_io_executor executor;  // where the handler runs
  };

  void run() {
    for (;;) {
      std::deque<Pending> batch;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        batch.swap(queue_);
      }
      std::vector<std::optional<std::string>> errors = write_batch(batch);
      for (std::size_t i = 0; i < batch.size(); ++i) complete(std::move(batch[i]), std::move(errors[i]));
    }
  }

  // Applies the changes in order under the store's update mutex and writes
  // the outcome once; a refused change leaves the others in place.
  std::vector<std::optional<std::string>> write_batch(std::deque<Pending>& batch) {
    std::vector<std::optional<std::string>> errors(batch.size());
    std::vector<std::size_t> applied;
    auto outcome = store_->update([&](T value) -> Result<T> {
      for (std::size_t i = 0; i < batch.size(); ++i) {
        auto changed = batch[i].change(value);
        if (!changed) {
          errors[i] = std::move(changed).error();
          continue;
        }
        value = std::move(changed).value();
        applied.push_back(i);
      }
      if (applied.empty()) return err(std::string());
      return save_(value);
    });
    if (!outcome && !applied.empty()) {
      for (std::size_t i : applied) errors[i] = outcome.error();
    }
    return errors;
  }

  static void complete(Pending pending, std::optional<std::string> error) {
    boost::asio::post(pending.executor, [handler = std::move(pending.handler), error = std::move(error)]() mutable {
      std::move(handler)(std::move(error));
    });
  }

  std::shared_ptr<SharedStore<T>> store_;
  Save save_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Pending> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vontre
