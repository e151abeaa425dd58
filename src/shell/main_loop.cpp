/*
 * Serves posted tasks in order on the thread that calls run, with a locked deque and a condition
 * variable linking posters to that thread. After stop, post fails, but run still drains the tasks
 * already queued before returning.
 */
#include "shell/main_loop.h"

namespace vontre::shell {

bool MainLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
  return true;
}

void MainLoop::run() {
  loop_thread_ = std::this_thread::get_id();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopped_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void MainLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  ready_.notify_all();
}

}  // namespace vontre::shell
