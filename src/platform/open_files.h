// The limit of descriptors the program may hold open at once.
#pragma once

#include <cstdint>
#include <optional>

namespace vontre::platform {

// Raises the limit to the most the system grants the process, once at start
// (Linux: the soft RLIMIT_NOFILE up to the hard one, or up to fs.nr_open when
// the hard one has no bound). Nothing on Windows. A refusal keeps the limit.
void raise_open_file_limit();

// The limit in force; none where sockets and files count against no such
// limit (Windows: they are handles).
std::optional<std::uint64_t> open_file_limit();

}  // namespace vontre::platform
