// What the system tells of a TCP connection's sending side: the bytes the peer
// has acknowledged, so a write that waits can be told from one that moves
// while the kernel's send buffer is full.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/native_socket.h"

namespace vontre::platform {

// The bytes of the connection's data that the peer has acknowledged so far
// (Linux: tcpi_bytes_acked of TCP_INFO); none where the system does not tell
// (Windows, an older kernel, a socket that is not TCP).
std::optional<std::uint64_t> tcp_bytes_acknowledged(NativeSocket socket);

}  // namespace vontre::platform
