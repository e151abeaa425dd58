// The operating-system part of files: opening a file that no child process
// inherits, an exclusive create, write and sync of a file, syncing a directory
// entry, and the stamp that tells one version of a file from the next.
//
// Every file the program opens is close-on-exec on Linux and not inheritable
// on Windows, set as it is opened: other threads (the window's web engine)
// start processes at any moment.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "support/io_error.h"
#include "support/result.h"

namespace vontre {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` (in its native form) with the std::fopen mode "rb", "wb" or "ab"
// (binary always); null with errno set on failure.
UniqueFile open_private_file(const std::filesystem::path& path, const char* mode);

#if !defined(_WIN32)
// A read-only descriptor of `path` to be read from start to end; -1 with errno
// set on failure.
int open_private_read_descriptor(const std::filesystem::path& path);
#endif

// Moves `file` to the absolute `offset` (any size, also on Windows).
bool seek_file(std::FILE* file, std::uint64_t offset);

// Creates or truncates `path` and writes `bytes` (not synced).
Status<IoError> write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Who may read a written file: everyone the process's umask allows, or its owner alone.
enum class FileAccess { shared, owner_only };

// Creates path (it must not exist), writes bytes, flushes and syncs them to disk.
Status<IoError> write_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                  FileAccess access = FileAccess::shared);

// Best effort: makes a rename inside dir durable.
void sync_directory(const std::filesystem::path& dir);

// One version of a regular file: a file rewritten, replaced or reached
// through a changed link has another stamp (barring a rewrite of the same size
// within the file system's time granularity, see `changed_ns`), also when the
// rewrite restores the modification time (`cp -p`, `touch -d`): no user tool
// sets the change time.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t file = 0;  // the file's number on its device (0 where the system has none)
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // since 1970
  std::int64_t changed_ns = 0;   // the inode's change time since 1970 (0 on Windows, which has none)
  bool operator==(const FileStamp&) const = default;
  // The later of the two times: when the file last changed in any way.
  std::int64_t last_change_ns() const { return modified_ns > changed_ns ? modified_ns : changed_ns; }
};

// The stamp of the regular file at `path` (links followed); none for anything else.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace vontre
