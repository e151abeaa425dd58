/*
 * Runs a function on a new named thread with a chosen stack size and blocks until it ends. The
 * start record lives on the caller's stack, which stays valid because the caller joins before
 * returning.
 */
#include "platform/stack_thread.h"

#include <pthread.h>

#include "support/io_error.h"

namespace vontre::platform {
namespace {

struct ThreadStart {
  const char* name;
  const std::function<void()>* body;
};

void* thread_entry(void* arg) {
  const auto* start = static_cast<const ThreadStart*>(arg);
  pthread_setname_np(pthread_self(), start->name);
  (*start->body)();
  return nullptr;
}

}  // namespace

Status<> run_on_stack_thread(std::size_t stack_bytes, const char* name, const std::function<void()>& body) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return err(os_error_text(rc));
  // If setting the size fails, pthread_create is skipped, but the attribute is still destroyed.
  rc = pthread_attr_setstacksize(&attr, stack_bytes);
  ThreadStart start{name, &body};
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_entry, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return err(os_error_text(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace vontre::platform
