// Windows: sockets and files are handles, bounded by memory only.
#include "platform/open_files.h"

namespace vontre::platform {

void raise_open_file_limit() {}

std::optional<std::uint64_t> open_file_limit() { return std::nullopt; }

}  // namespace vontre::platform
