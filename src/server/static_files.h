// Static-directory service of the LAN server: request paths resolved inside
// a directory, small web-UI files kept in memory while unchanged, GET and HEAD
// of one file with its content type from the extension, and single byte ranges.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "server/socket_watch.h"
#include "support/file_os.h"

namespace vontre {

// The content type of a file: the media library's table for media
// extensions, the web app's own file kinds, else "application/octet-stream".
std::string content_type_for_path(const std::filesystem::path& path);

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};
struct WholeFile {};
struct UnsatisfiableRange {};
using RangeChoice = std::variant<WholeFile, ByteRange, UnsatisfiableRange>;

// Reads a Range header against a file of `size` bytes. Only one "bytes"
// range is honoured; several ranges or an unreadable header give the whole file.
RangeChoice choose_byte_range(std::string_view range_header, std::uint64_t size);

// A file found for a request: its path and stamp, and its bytes when they
// are kept in memory.
struct CachedFile {
  std::filesystem::path path;
  FileStamp stamp;
  std::string bytes;
  std::string content_type;
  std::string ok_header;  // the whole header of a plain 200 answer over HTTP/1.1 with keep-alive
};

// A stream and the time each of its reads and writes has to complete,
// watched by the socket's SocketWatch; a deadline that passes closes the
// socket, which ends the waiting operation.
class StreamDeadline {
 public:
  StreamDeadline(boost::beast::tcp_stream& stream, std::chrono::steady_clock::duration timeout);

  boost::beast::tcp_stream& stream() { return stream_; }
  // Before each read or write.
  void renew();
  // Stops watching (the stream is handed over or closed).
  void stop();
  // A call that closes the stream from any thread (SocketWatch::closer).
  std::function<void()> closer() const { return watch_.closer(); }

 private:
  boost::beast::tcp_stream& stream_;
  std::chrono::steady_clock::duration timeout_;
  SocketWatch watch_;
};

struct StaticFile {
  std::filesystem::path path;                // empty when `cached` is set
  std::shared_ptr<const CachedFile> cached;  // none: read from disk when sent
};

// One served directory. Request paths are resolved inside it (links followed,
// never leaving it). With `keep_small_files`, files up to kMaxKeptFileBytes are
// kept in memory after their first request and served from there while their
// stamp stays the same; a changed file is read again.
class StaticDirectory {
 public:
  static constexpr std::uint64_t kMaxKeptFileBytes = 1024 * 1024;
  static constexpr std::uint64_t kMaxKeptBytes = 32 * 1024 * 1024;

  StaticDirectory(std::filesystem::path root, bool keep_small_files);
  const std::filesystem::path& root() const { return root_; }

  // The file for the percent-encoded request path, or none (refused, missing
  // or outside the directory).
  std::optional<StaticFile> find(std::string_view encoded_path);

 private:
  std::shared_ptr<const CachedFile> keep(std::string key, const std::filesystem::path& path, const FileStamp& stamp);
  void forget(const std::string& key);

  std::filesystem::path root_;
  bool keep_small_files_;
  std::shared_mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const CachedFile>> kept_;
  std::uint64_t kept_bytes_ = 0;
};

// Sends `file` as the answer to a GET or HEAD request with `status`; ranges
// are honoured only when `status` is 200. The header goes out with the start
// of the body in one write. Each write renews `deadline`. False when the file
// cannot be read (nothing was sent) or the connection failed.
boost::asio::awaitable<bool> send_static_file(
    StreamDeadline& deadline, const boost::beast::http::request<boost::beast::http::string_body>& request,
    const StaticFile& file, boost::beast::http::status status);

}  // namespace vontre
