// A thread with a stack of a chosen size, run to its end: start-up builds the
// shell context on one.
#pragma once

#include <cstddef>
#include <functional>

#include "support/result.h"

namespace vontre::platform {

// Runs `body` on a new thread whose stack is `stack_bytes` long and which is
// named `name` where the system names threads (Linux: at most 15 bytes), and
// waits for it to end. Fails with the system's error text when the thread
// cannot be created; `body` then does not run. `body` must not throw.
// Linux: pthread_create with the stack size set. Windows: CreateThread with the
// size as the stack's reservation, named by SetThreadDescription.
Status<> run_on_stack_thread(std::size_t stack_bytes, const char* name, const std::function<void()>& body);

}  // namespace vontre::platform
