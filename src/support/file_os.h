// The operating-system part of store files: an exclusive create, write and
// sync of a file, and syncing a directory entry.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/io_error.h"
#include "support/result.h"

namespace vontre {

// Who may read a written file: everyone the process's umask allows, or its owner alone.
enum class FileAccess { shared, owner_only };

// Creates path (it must not exist), writes bytes, flushes and syncs them to disk.
Status<IoError> write_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                  FileAccess access = FileAccess::shared);

// Best effort: makes a rename inside dir durable.
void sync_directory(const std::filesystem::path& dir);

}  // namespace vontre
