#include "server/static_files.h"

#include <array>
#include <charconv>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/file.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/write.hpp>

#include "support/content_types.h"

namespace vontre {
namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kChunkSize = 64 * 1024;

// The web app's file kinds that the media table does not know.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kWebTypes{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"ico", "image/x-icon"},
    {"txt", "text/plain"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"wasm", "application/wasm"},
}};

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string content_type_for_path(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  const std::string_view extension =
      dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot + 1);
  std::string media_type = mime_type_for_extension(extension);
  if (media_type != "application/octet-stream") return media_type;
  std::string lowered(extension);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [ext, type] : kWebTypes) {
    if (ext == lowered) return std::string(type);
  }
  return media_type;
}

RangeChoice choose_byte_range(std::string_view header, std::uint64_t size) {
  header = trim_spaces(header);
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return WholeFile{};
  const std::string_view spec = trim_spaces(header.substr(kUnit.size()));
  if (spec.find(',') != std::string_view::npos) return WholeFile{};
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return WholeFile{};
  const std::string_view first_text = trim_spaces(spec.substr(0, dash));
  const std::string_view last_text = trim_spaces(spec.substr(dash + 1));
  if (first_text.empty()) {
    const auto suffix = parse_decimal(last_text);
    if (!suffix) return WholeFile{};
    if (*suffix == 0 || size == 0) return UnsatisfiableRange{};
    const std::uint64_t length = std::min(*suffix, size);
    return ByteRange{size - length, size - 1};
  }
  const auto first = parse_decimal(first_text);
  if (!first) return WholeFile{};
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    const auto parsed = parse_decimal(last_text);
    if (!parsed || *parsed < *first) return WholeFile{};
    last = std::min(*parsed, last);
  }
  if (*first >= size) return UnsatisfiableRange{};
  return ByteRange{*first, last};
}

asio::awaitable<bool> send_static_file(beast::tcp_stream& stream,
                                       const http::request<http::string_body>& request,
                                       const fs::path& file, http::status status,
                                       std::chrono::steady_clock::duration write_timeout) {
  beast::error_code ec;
  beast::file handle;
  handle.open(file.string().c_str(), beast::file_mode::scan, ec);
  if (ec) co_return false;
  const std::uint64_t size = handle.size(ec);
  if (ec) co_return false;

  RangeChoice choice = WholeFile{};
  if (status == http::status::ok) {
    if (auto range = request.find(http::field::range); range != request.end()) {
      choice = choose_byte_range(range->value(), size);
    }
  }
  const bool keep_alive = request.keep_alive();
  const unsigned version = request.version();

  if (std::holds_alternative<UnsatisfiableRange>(choice)) {
    http::response<http::empty_body> response{http::status::range_not_satisfiable, version};
    response.set(http::field::content_range, "bytes */" + std::to_string(size));
    response.content_length(0);
    response.keep_alive(keep_alive);
    stream.expires_after(write_timeout);
    auto [write_ec, n] = co_await http::async_write(stream, response, kTuple);
    co_return !write_ec;
  }

  std::uint64_t offset = 0;
  std::uint64_t length = size;
  http::status answer = status;
  std::string content_range;
  if (const auto* range = std::get_if<ByteRange>(&choice)) {
    offset = range->first;
    length = range->last - range->first + 1;
    answer = http::status::partial_content;
    content_range = "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/" +
                    std::to_string(size);
  }

  http::response<http::buffer_body> response{answer, version};
  response.set(http::field::content_type, content_type_for_path(file));
  response.set(http::field::accept_ranges, "bytes");
  if (!content_range.empty()) response.set(http::field::content_range, content_range);
  response.content_length(length);
  response.keep_alive(keep_alive);

  if (request.method() == http::verb::head) {
    response.body().data = nullptr;
    response.body().size = 0;
    response.body().more = false;
    http::response_serializer<http::buffer_body> serializer{response};
    stream.expires_after(write_timeout);
    auto [write_ec, n] = co_await http::async_write_header(stream, serializer, kTuple);
    co_return !write_ec;
  }

  if (offset != 0) {
    handle.seek(offset, ec);
    if (ec) co_return false;
  }
  response.body().data = nullptr;
  response.body().more = true;
  http::response_serializer<http::buffer_body> serializer{response};
  {
    stream.expires_after(write_timeout);
    auto [write_ec, n] = co_await http::async_write_header(stream, serializer, kTuple);
    if (write_ec) co_return false;
  }
  std::vector<char> chunk(kChunkSize);
  std::uint64_t remaining = length;
  while (remaining > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, chunk.size()));
    const std::size_t got = handle.read(chunk.data(), want, ec);
    if (ec || got == 0) {
      // The file shrank or failed under us: the promised length cannot be met.
      stream.socket().close(ec);
      co_return false;
    }
    remaining -= got;
    response.body().data = chunk.data();
    response.body().size = got;
    response.body().more = remaining > 0;
    stream.expires_after(write_timeout);
    auto [write_ec, n] = co_await http::async_write(stream, serializer, kTuple);
    if (write_ec && write_ec != http::error::need_buffer) co_return false;
  }
  if (!serializer.is_done()) {
    response.body().data = nullptr;
    response.body().size = 0;
    response.body().more = false;
    stream.expires_after(write_timeout);
    auto [write_ec, n] = co_await http::async_write(stream, serializer, kTuple);
    if (write_ec && write_ec != http::error::need_buffer) co_return false;
  }
  co_return true;
}

}  // namespace vontre
