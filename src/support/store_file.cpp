/*
 * Reads whole files, writes them atomically, cleans up leftover temporary files and renames
 * unusable files aside. write_file_atomic builds its temporary name from the same infix that
 * remove_stale_temp_files matches, so the cleanup finds only those leftovers. Each atomic write
 * holds a FileWriteGuard, whose constructor and destructor move a process-wide counter that
 * finish_file_writes waits to see reach zero.
 */
#include "support/store_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <iostream>
#include <vector>

#include "support/file_os.h"

namespace vontre {

namespace fs = std::filesystem;

std::uint64_t unix_time_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

Result<std::string, IoError> read_file(const fs::path& path) {
  std::error_code ec;
  // The status is checked first so a missing file and a directory each get their own error: no
  // error but no file, or a no-such-file code, both become ENOENT.
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    if (!ec || ec == std::errc::no_such_file_or_directory) return err(IoError::from_errno(ENOENT));
    return err(IoError::from_error_code(ec));
  }
  if (fs::is_directory(status)) return err(IoError::from_errno(EISDIR));
  // Cleared so that a failed open that sets no errno falls back to EIO instead of a stale value.
  errno = 0;
  const UniqueFile file = open_private_file(path, "rb");
  if (!file) return err(IoError::from_errno(errno != 0 ? errno : EIO));
  std::string bytes;
  char chunk[64 * 1024];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.append(chunk, n);
    if (n < sizeof chunk) break;
  }
  if (std::ferror(file.get())) return err(IoError::from_errno(errno != 0 ? errno : EIO));
  return bytes;
}

namespace {

constexpr std::string_view kTempInfix = ".tmp-";

struct FileWrites {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t under_way = 0;
  bool finishing = false;
};

FileWrites& file_writes() {
  static FileWrites* writes = new FileWrites;  // never destroyed: used until the process ends
  return *writes;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "<target name>.tmp-<ms>-<n>": the name write_file_atomic gives its temporary file.
bool is_temp_name_of(std::string_view name, std::string_view target_name) {
  if (!name.starts_with(target_name)) return false;
  name.remove_prefix(target_name.size());
  if (!name.starts_with(kTempInfix)) return false;
  name.remove_prefix(kTempInfix.size());
  const std::size_t dash = name.find('-');
  // E.g. for target vars.json, vars.json.tmp-123-4 matches, but vars.json.tmp-123- (empty count)
  // and vars.json.tmp-x-4 do not.
  return dash != std::string_view::npos && all_digits(name.substr(0, dash)) && all_digits(name.substr(dash + 1));
}

}  // namespace

FileWriteGuard::FileWriteGuard() {
  FileWrites& writes = file_writes();
  std::unique_lock lock(writes.mutex);
  // Once finishing is set it is never cleared, so a guard built after finish_file_writes blocks
  // here for good.
  writes.changed.wait(lock, [&] { return !writes.finishing; });
  ++writes.under_way;
}

FileWriteGuard::~FileWriteGuard() {
  FileWrites& writes = file_writes();
  {
    std::lock_guard lock(writes.mutex);
    --writes.under_way;
  }
  writes.changed.notify_all();
}

void finish_file_writes() {
  FileWrites& writes = file_writes();
  std::unique_lock lock(writes.mutex);
  // Set before waiting, so new writes cannot keep the count above zero while the stop waits.
  writes.finishing = true;
  writes.changed.wait(lock, [&] { return writes.under_way == 0; });
}

void remove_stale_temp_files(const fs::path& path) {
  const std::string target_name = path.filename().string();
  if (target_name.empty()) return;
  const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code status_ec;
    // Links are skipped even when they point to regular files, and a status error also skips the
    // entry.
    if (!it->is_regular_file(status_ec) || it->is_symlink(status_ec)) continue;
    // Paths are collected first and removed after the loop, so the directory is not changed during
    // iteration.
    if (is_temp_name_of(it->path().filename().string(), target_name)) stale.push_back(it->path());
  }
  for (const fs::path& file : stale) fs::remove(file, ec);
}

Status<IoError> write_file_atomic(const fs::path& path, std::string_view bytes, FileAccess access) {
  // Counts across all calls, so two writes in the same millisecond still get different temporary
  // names.
  static std::atomic<std::uint64_t> counter{0};
  const FileWriteGuard guard;
  std::error_code ec;
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return err(IoError::from_error_code(ec));
  }
  fs::path temp = path;
  // E.g. a/vars.json becomes a/vars.json.tmp-123-0, in the target's own directory so the rename
  // stays on one file system.
  temp += std::string(kTempInfix) + std::to_string(unix_time_ms()) + "-" + std::to_string(counter.fetch_add(1));
  // A failed write removes whatever part of the temporary file exists and returns the write's own
  // error.
  if (auto written = write_file_synced(temp, bytes, access); !written) {
    fs::remove(temp, ec);
    return written;
  }
  fs::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return err(IoError::from_error_code(ec));
  }
  // Syncs the directory after the rename so the new entry persists too; a bare file name uses the
  // current directory.
  sync_directory(parent.empty() ? fs::path(".") : parent);
  return {};
}

Result<fs::path, IoError> set_aside_file(const fs::path& path, std::string_view prefix, std::string_view reason) {
  const std::string base = path.filename().string() + ".invalid-" + std::to_string(unix_time_ms());
  fs::path aside = path.parent_path() / base;
  std::error_code ec;
  // Tries base, then base-1, base-2 and so on until a name is free; an error while checking ends
  // the search.
  for (int n = 1; fs::exists(aside, ec) || ec; ++n) {
    if (ec) return err(IoError::from_error_code(ec));
    aside = path.parent_path() / (base + "-" + std::to_string(n));
  }
  fs::rename(path, aside, ec);
  if (ec) return err(IoError::from_error_code(ec));
  std::string line(prefix);
  line += ": ";
  line += reason;
  line += "; kept as " + aside.string() + "\n";
  std::cerr << line << std::flush;
  return aside;
}

}  // namespace vontre
