// The system's handle of a socket, without the system's headers.
#pragma once

#include <cstdint>

namespace vontre::platform {

#if defined(_WIN32)
using NativeSocket = std::uintptr_t;  // SOCKET
#else
using NativeSocket = int;
#endif

}  // namespace vontre::platform
