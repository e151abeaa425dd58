/*
 * Opens, writes and inspects files with POSIX calls on Linux and the C runtime's wide-character
 * calls on Windows. Each descriptor or stream is made non-inheritable in the opening call itself.
 * Writers return an IoError from the errno of the first failing step, falling back to EIO when
 * errno is zero.
 */
#include "support/file_os.h"

#include <cerrno>
#include <cstdio>
#include <string>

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

UniqueFile open_private_file(const std::filesystem::path& path, const char* mode) {
#if defined(_WIN32)
  int flags = _O_BINARY | _O_NOINHERIT;
  // Only the first mode character selects flags; binary mode comes from _O_BINARY, and any other
  // leading letter fails with EINVAL.
  switch (mode[0]) {
    case 'r':
      flags |= _O_RDONLY;
      break;
    case 'w':
      flags |= _O_WRONLY | _O_CREAT | _O_TRUNC;
      break;
    case 'a':
      flags |= _O_WRONLY | _O_CREAT | _O_APPEND;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  const int fd = ::_wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  UniqueFile file(::_fdopen(fd, mode));
  if (!file) {
    const int code = errno;
    ::_close(fd);
    // _close may overwrite errno, so the _fdopen failure code is restored for the caller.
    errno = code;
  }
  return file;
#else
  std::string with_cloexec(mode);
  // The glibc "e" mode flag sets O_CLOEXEC at open, e.g. "wb" becomes "wbe".
  with_cloexec += 'e';  // O_CLOEXEC
  return UniqueFile(std::fopen(path.c_str(), with_cloexec.c_str()));
#endif
}

#if !defined(_WIN32)
int open_private_read_descriptor(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Offset 0 with length 0 covers the whole file; the readahead hint's result is ignored since it
  // affects only speed.
  if (fd >= 0) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}
#endif

bool seek_file(std::FILE* file, std::uint64_t offset) {
#if defined(_WIN32)
  return ::_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
  return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

Status<IoError> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  errno = 0;
  UniqueFile file = open_private_file(path, "wb");
  if (!file) return err(IoError::from_errno(errno != 0 ? errno : EIO));
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  const int code = errno;
  // errno is saved before fclose can change it; a failed fclose after a full write, or a short
  // write with errno 0, reports EIO.
  if (std::fclose(file.release()) != 0 || !written) return err(IoError::from_errno(written || code == 0 ? EIO : code));
  return {};
}

Status<IoError> write_file_synced(const std::filesystem::path& path, std::string_view bytes, FileAccess access) {
#if defined(_WIN32)
  (void)access;  // a per-user profile directory already limits access
  // _O_EXCL, not fopen's "x" mode, which the system C runtime (msvcrt) ignores.
  const int fd =
      ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  std::FILE* f = fd < 0 ? nullptr : ::_fdopen(fd, "wb");
  if (fd >= 0 && f == nullptr) {
    const int code = errno;
    ::_close(fd);
    return err(IoError::from_errno(code));
  }
#else
  // The mode is still reduced by the umask, e.g. 0666 under 022 gives 0644.
  const mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
  // O_EXCL makes the call fail with EEXIST when path already exists.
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
  // fflush must come before the sync: bytes still in the stdio buffer have not reached the kernel
  // and would not be synced.
  ok = ok && std::fflush(f) == 0;
#if defined(_WIN32)
  ok = ok && _commit(_fileno(f)) == 0;
#else
  ok = ok && ::fsync(fileno(f)) == 0;
#endif
  int code = ok ? 0 : errno;
  // fclose always runs to free the stream, but its error replaces the code only when every earlier
  // step succeeded.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (!ok) return err(IoError::from_errno(code != 0 ? code : EIO));
  return {};
}

void sync_directory(const std::filesystem::path& dir) {
#if !defined(_WIN32)
  // Syncing a descriptor of the directory persists its entries; open or fsync failures are
  // ignored.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
  // stat follows links, and anything other than a regular file gives none.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // Times become nanoseconds, e.g. tv_sec 5 with tv_nsec 7 gives 5000000007; Windows keeps whole
  // seconds and a zero change time.
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::uint64_t>(info.st_size),
                   static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                   static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
#endif
}

}  // namespace vontre
