#include "support/file_os.h"

#include <cerrno>
#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vontre {

Status<IoError> write_file_synced(const std::filesystem::path& path, std::string_view bytes, FileAccess access) {
#if defined(_WIN32)
  (void)access;  // a per-user profile directory already limits access
  // _O_EXCL, not fopen's "x" mode, which the system C runtime (msvcrt) ignores.
  const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  std::FILE* f = fd < 0 ? nullptr : ::_fdopen(fd, "wb");
  if (fd >= 0 && f == nullptr) {
    const int code = errno;
    ::_close(fd);
    return err(IoError::from_errno(code));
  }
#else
  const mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (fd >= 0 && f == nullptr) {
    const int code = errno;
    ::close(fd);
    return err(IoError::from_errno(code));
  }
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
