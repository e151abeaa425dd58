// The shell's async runtime: one Boost.Asio io_context served by a small pool of
// worker threads, on which long-running tasks (the LAN server, the context
// watcher) are spawned as C++20 coroutines.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace vontre::shell {

class AsyncRuntime {
 public:
  // Starts `threads` workers (0 picks a small default: 2 to 4 by core count).
  explicit AsyncRuntime(std::size_t threads = 0);
  // Stops the io_context and joins the workers; tasks still running are dropped.
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  boost::asio::io_context& io_context() { return io_; }
  // Starts a task and does not wait for it. A task that ends with an exception
  // writes "async task failed: {what}" to standard error; the runtime goes on.
  void spawn(boost::asio::awaitable<void> task);
  std::size_t thread_count() const { return workers_.size(); }

 private:
  boost::asio::io_context io_;
  std::unique_ptr<void, void (*)(void*)> work_guard_;
  std::vector<std::thread> workers_;
};

}  // namespace vontre::shell
