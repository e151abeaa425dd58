#include "support/file_os.h"

#include <cerrno>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vontre {

Status<IoError> write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
#if defined(_WIN32)
  std::FILE* f = _wfopen(path.c_str(), L"wbx");
#else
  std::FILE* f = std::fopen(path.c_str(), "wbx");
#endif
  if (f == nullptr) return err(IoError::from_errno(errno));
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = ok && std::fflush(f) == 0;
#if defined(_WIN32)
  ok = ok && _commit(_fileno(f)) == 0;
#else
  ok = ok && ::fsync(fileno(f)) == 0;
#endif
  int code = ok ? 0 : errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (!ok) return err(IoError::from_errno(code != 0 ? code : EIO));
  return {};
}

void sync_directory(const std::filesystem::path& dir) {
#if !defined(_WIN32)
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
#else
  (void)dir;
#endif
}

}  // namespace vontre
