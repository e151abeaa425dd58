// Store files: whole-file atomic writes (temporary file in the same directory,
// flushed and synced, renamed over the target) and the load rule shared by
// every JSON store: only a missing file is a first start; a file that exists
// but cannot be read, or is neither valid nor migratable, is renamed aside as
// "<file name>.invalid-<ms since 1970>" with one line on standard error before
// the default (or migrated value) is written. A load first removes the
// temporary files that the store's own interrupted writes left behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/file_os.h"
#include "support/io_error.h"
#include "support/result.h"

namespace vontre {

// Milliseconds since 1970.
std::uint64_t unix_time_ms();

// Reads a whole file; a missing file is an IoError of kind not_found.
Result<std::string, IoError> read_file(const std::filesystem::path& path);

// Creates the parent directories, writes bytes to a temporary file next to
// path, syncs it and renames it over path. On failure the temporary file is
// removed and the target is left as it was.
// FileAccess::owner_only creates the file readable by its owner alone (secrets).
Status<IoError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                  FileAccess access = FileAccess::shared);

// The stop of the process waits for the file writes under way: every atomic
// write (and every media upload) holds a FileWriteGuard from its create to its
// rename. finish_file_writes() returns once no guard is held, and from then on
// a new guard waits for ever (the process is about to end).
class FileWriteGuard {
 public:
  FileWriteGuard();
  ~FileWriteGuard();
  FileWriteGuard(const FileWriteGuard&) = delete;
  FileWriteGuard& operator=(const FileWriteGuard&) = delete;
};
void finish_file_writes();

// Removes the temporary files that write_file_atomic(path, ...) leaves behind
// when the process ends between creating one and renaming it: the regular files
// next to path named "<file name>.tmp-<digits>-<digits>". Nothing else is
// touched; failures are ignored (the files are only clutter).
void remove_stale_temp_files(const std::filesystem::path& path);

// Renames path to "<file name>.invalid-<ms>" (a free name) and writes
// "<prefix>: <reason>; kept as <new path>\n" to standard error. Returns the new path.
Result<std::filesystem::path, IoError> set_aside_file(const std::filesystem::path& path, std::string_view prefix,
                                                      std::string_view reason);

template <class T>
struct StoreFileRules {
  // Fixed lower-case prefix of the standard-error line, e.g. "grid layout store unusable".
  std::string prefix;
  // A valid value from the file's text, or the reason it is not one.
  std::function<Result<T, std::string>(std::string_view text)> parse;
  // An older form of the file turned into a value (optional).
  std::function<std::optional<T>(std::string_view text)> migrate;
  std::function<T()> make_default;
  // Validates and writes the value; returns what the store keeps.
  std::function<Result<T, IoError>(const T&)> save;
};

// Loads a store file by the rules above. The error is that of a failed write
// (or of a failed set-aside: an unusable file is never overwritten unseen).
template <class T>
Result<T, IoError> load_store_file(const std::filesystem::path& path, const StoreFileRules<T>& rules) {
  remove_stale_temp_files(path);
  auto text = read_file(path);
  std::string reason;
  if (!text) {
    if (text.error().kind == IoErrorKind::not_found) return rules.save(rules.make_default());
    reason = text.error().message;
  } else {
    auto value = rules.parse(*text);
    if (value) return std::move(value).value();
    reason = value.error();
    if (rules.migrate) {
      if (auto migrated = rules.migrate(*text)) return rules.save(*migrated);
    }
  }
  if (auto aside = set_aside_file(path, rules.prefix, reason); !aside) return aside.propagate();
  return rules.save(rules.make_default());
}

}  // namespace vontre
