// A plain task queue served by one thread: the headless backend's main loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vontre::shell {

class MainLoop {
 public:
  // Queues a task; false when the loop has stopped.
  bool post(std::function<void()> task);
  // Serves tasks on the calling thread until stop().
  void run();
  void stop();
  bool on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool stopped_ = false;
  std::thread::id loop_thread_;
};

}  // namespace vontre::shell
