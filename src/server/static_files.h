// Static-directory service of the LAN server: GET and HEAD of one file, its
// content type from the file's extension, and single byte ranges.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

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

// Sends `file` as the answer to a GET or HEAD request with `status`; ranges
// are honoured only when `status` is 200. Each write has `write_timeout` to
// complete. False when the file cannot be read (nothing was sent) or the
// connection failed.
boost::asio::awaitable<bool> send_static_file(
    boost::beast::tcp_stream& stream,
    const boost::beast::http::request<boost::beast::http::string_body>& request,
    const std::filesystem::path& file, boost::beast::http::status status,
    std::chrono::steady_clock::duration write_timeout);

}  // namespace vontre
