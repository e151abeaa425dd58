// Windows: not read. A write there is seen to move by its parts completing
// (the WebSocket transport hands the system at most 64 KiB at a time).
#include "platform/socket_progress.h"

namespace vontre::platform {

std::optional<std::uint64_t> tcp_bytes_acknowledged(NativeSocket) { return std::nullopt; }

}  // namespace vontre::platform
