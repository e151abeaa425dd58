#include "support/file_os.h"

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <sys/types.h>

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

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
#if defined(_WIN32)
  struct _stat64 info {};
  if (::_wstat64(path.c_str(), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtime) * 1'000'000'000,
                   0};
#else
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::uint64_t>(info.st_size),
                   static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                   static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
#endif
}

}  // namespace vontre
