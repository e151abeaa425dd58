#include "support/store_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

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
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    if (!ec || ec == std::errc::no_such_file_or_directory) return err(IoError::from_errno(ENOENT));
    return err(IoError::from_error_code(ec));
  }
  if (fs::is_directory(status)) return err(IoError::from_errno(EISDIR));
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return err(IoError::from_errno(errno != 0 ? errno : EIO));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return err(IoError::from_errno(errno != 0 ? errno : EIO));
  return buffer.str();
}

Status<IoError> write_file_atomic(const fs::path& path, std::string_view bytes, FileAccess access) {
  static std::atomic<std::uint64_t> counter{0};
  std::error_code ec;
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return err(IoError::from_error_code(ec));
  }
  fs::path temp = path;
  temp += ".tmp-" + std::to_string(unix_time_ms()) + "-" + std::to_string(counter.fetch_add(1));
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
  sync_directory(parent.empty() ? fs::path(".") : parent);
  return {};
}

Result<fs::path, IoError> set_aside_file(const fs::path& path, std::string_view prefix, std::string_view reason) {
  const std::string base = path.filename().string() + ".invalid-" + std::to_string(unix_time_ms());
  fs::path aside = path.parent_path() / base;
  std::error_code ec;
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
