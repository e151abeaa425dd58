/*
 * Runs one io_context on a pool of threads that a work guard keeps alive until destruction, and
 * launches coroutines on it whose exceptions are logged instead of rethrown.
 */
#include "shell/async_runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace vontre::shell {
namespace {

using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

std::size_t default_thread_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  // Half the cores, held between 2 and 4: 16 cores give 4, 6 give 3, and an unknown count (0)
  // gives 2.
  return std::clamp<std::size_t>(cores == 0 ? 2 : cores / 2, 2, 4);
}

}  // namespace

AsyncRuntime::AsyncRuntime(std::size_t threads)
    : work_guard_(new WorkGuard(io_.get_executor()), [](void* p) { delete static_cast<WorkGuard*>(p); }) {
  const std::size_t count = threads == 0 ? default_thread_count() : threads;
  workers_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    workers_.emplace_back([this] { io_.run(); });
  }
}

AsyncRuntime::~AsyncRuntime() {
  // stop() makes every run() return even with handlers pending, so the joins do not wait for
  // unfinished tasks.
  work_guard_.reset();
  io_.stop();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void AsyncRuntime::spawn(boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(io_, std::move(task), [](std::exception_ptr failure) {
    if (!failure) return;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "async task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "async task failed: unknown error\n");
    }
  });
}

}  // namespace vontre::shell
