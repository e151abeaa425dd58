/*
 * Finds and sends static files over HTTP. StaticDirectory::find resolves a request path to a
 * StaticFile that holds either bytes kept in memory or a path on disk. send_static_file then
 * writes it through a StreamDeadline. answer_for turns the Range header into a status, offset and
 * length, and set_head fills the header from that. Each write first moves the socket's deadline,
 * so only a stalled write closes the connection.
 */
#include "server/static_files.h"

#include <array>
#include <charconv>
#include <chrono>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/file.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>

#include "server/request_path.h"
#include "support/content_types.h"
#include "support/store_file.h"

namespace vontre {
namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;

namespace {

// Awaited operations yield an (error, bytes) tuple instead of throwing, so every write failure
// comes back as a plain false.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kChunkSize = 64 * 1024;
// Two seconds in nanoseconds; a file changed more recently than this is never kept in memory.
constexpr std::int64_t kSettledNs = 2'000'000'000;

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

// Accepts only a string made entirely of digits. An empty string gives none, "12a" gives none, and
// a value beyond 64 bits fails in from_chars and gives none.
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

// The media table is asked first and octet-stream counts as unknown. Only then is the extension
// ASCII-lowercased and looked up in kWebTypes. For example, "APP.JS" yields "js" and
// text/javascript, and a name with no dot falls through to octet-stream.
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

// Only a single range is honoured. For a 1000-byte file: "bytes=-200" gives 800-999, "bytes=500-"
// gives 500-999, and "bytes=500-5000" is clamped to 500-999. "bytes=1000-" and "bytes=-0" are
// unsatisfiable. Several ranges, a reversed range like "5-2", or unparsable numbers give the whole
// file.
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
  // For an empty file, last starts at 0, and the check below makes any first offset unsatisfiable.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    const auto parsed = parse_decimal(last_text);
    if (!parsed || *parsed < *first) return WholeFile{};
    last = std::min(*parsed, last);
  }
  if (*first >= size) return UnsatisfiableRange{};
  return ByteRange{*first, last};
}

// The stream's own expiry is switched off so that the watch alone closes the socket, and the first
// deadline starts at construction.
StreamDeadline::StreamDeadline(beast::tcp_stream& stream, std::chrono::steady_clock::duration timeout)
    : stream_(stream), timeout_(timeout), watch_(stream.get_executor(), stream.socket()) {
  stream_.expires_never();
  renew();
}

void StreamDeadline::renew() { watch_.expire_at(std::chrono::steady_clock::now() + timeout_); }

void StreamDeadline::stop() { watch_.stop(); }

StaticDirectory::StaticDirectory(fs::path root, bool keep_small_files)
    : root_(std::move(root)), keep_small_files_(keep_small_files) {}

// Kept files are looked up by the encoded path exactly as sent, so two encodings of one file are
// cached separately. A stale or missing entry falls through to a fresh resolve. If keep declines
// the file, it is served from disk.
std::optional<StaticFile> StaticDirectory::find(std::string_view encoded_path) {
  std::string key;
  if (keep_small_files_) {
    key.assign(encoded_path);
    std::shared_ptr<const CachedFile> kept;
    {
      std::shared_lock lock(mutex_);
      // The entry is taken as a shared pointer under the shared lock, so a later clear cannot free
      // bytes still being sent.
      if (auto it = kept_.find(key); it != kept_.end()) kept = it->second;
    }
    if (kept) {
      // One stat tells whether the kept bytes are still those of the file.
      if (auto stamp = file_stamp(kept->path); stamp && *stamp == kept->stamp) return StaticFile{{}, std::move(kept)};
      forget(key);
    }
  }
  auto path = resolve_served_file(root_, encoded_path);
  if (!path) return std::nullopt;
  auto stamp = file_stamp(*path);
  // The file may vanish between the resolve and the stat, and then nothing is served.
  if (!stamp) return std::nullopt;
  if (keep_small_files_) {
    if (auto kept = keep(std::move(key), *path, *stamp)) return StaticFile{{}, std::move(kept)};
  }
  return StaticFile{std::move(*path), nullptr};
}

std::shared_ptr<const CachedFile> StaticDirectory::keep(std::string key, const fs::path& path, const FileStamp& stamp) {
  if (stamp.size > kMaxKeptFileBytes) return nullptr;
  // A file changed within the file system's time granularity of its last
  // change could change again without a new stamp: it is read from disk
  // until it has settled.
  const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // For example, a file last changed one second ago has a change time later than now minus two
  // seconds, so it is read from disk on every request until it settles.
  if (stamp.last_change_ns() > now_ns - kSettledNs) return nullptr;
  auto bytes = read_file(path);
  if (!bytes || bytes->size() != stamp.size) return nullptr;
  // A size mismatch or a changed stamp after the read means the file changed while being read, and
  // the bytes are dropped.
  if (auto after = file_stamp(path); !after || *after != stamp) return nullptr;
  std::string content_type = content_type_for_path(path);
  // The ready-made header carries no Connection field; send_kept_file uses it only for keep-alive
  // HTTP/1.1 GETs without a Range header.
  std::string ok_header = "HTTP/1.1 200 OK\r\nContent-Type: " + content_type +
                          "\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(stamp.size) + "\r\n\r\n";
  auto kept = std::make_shared<const CachedFile>(
      CachedFile{path, stamp, std::move(*bytes), std::move(content_type), std::move(ok_header)});
  std::unique_lock lock(mutex_);
  auto& slot = kept_[std::move(key)];
  // Replacing an entry for the same key first subtracts the old entry's size, so the total stays
  // accurate.
  if (slot) kept_bytes_ -= slot->bytes.size();
  slot = kept;
  kept_bytes_ += stamp.size;
  // Over the limit, the oldest-looking choice is as good as any: start again.
  if (kept_bytes_ > kMaxKeptBytes) {
    // Entries still held by a request stay alive through their shared pointers; only the map
    // forgets them.
    kept_.clear();
    kept_bytes_ = 0;
  }
  return kept;
}

void StaticDirectory::forget(const std::string& key) {
  std::unique_lock lock(mutex_);
  if (auto it = kept_.find(key); it != kept_.end()) {
    kept_bytes_ -= it->second->bytes.size();
    kept_.erase(it);
  }
}

namespace {

// What a request gets of a file of `size` bytes.
struct Answer {
  http::status status;
  bool unsatisfiable = false;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string content_range;
};

Answer answer_for(const http::request<http::string_body>& request, http::status status, std::uint64_t size) {
  RangeChoice choice = WholeFile{};
  if (status == http::status::ok) {
    if (auto range = request.find(http::field::range); range != request.end()) {
      choice = choose_byte_range(range->value(), size);
    }
  }
  Answer answer{status, false, 0, size, {}};
  if (std::holds_alternative<UnsatisfiableRange>(choice)) {
    answer.status = http::status::range_not_satisfiable;
    answer.unsatisfiable = true;
    answer.length = 0;
    answer.content_range = "bytes */" + std::to_string(size);
  } else if (const auto* range = std::get_if<ByteRange>(&choice)) {
    answer.status = http::status::partial_content;
    answer.offset = range->first;
    answer.length = range->last - range->first + 1;
    answer.content_range = "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/" +
                           std::to_string(size);
  }
  return answer;
}

template <class Body>
void set_head(http::response<Body>& response, const Answer& answer, std::string_view content_type,
              const http::request<http::string_body>& request) {
  // A 416 carries no content type, and its Content-Length is 0.
  if (!answer.unsatisfiable) {
    response.set(http::field::content_type, content_type);
    response.set(http::field::accept_ranges, "bytes");
  }
  if (!answer.content_range.empty()) response.set(http::field::content_range, answer.content_range);
  response.content_length(answer.length);
  response.keep_alive(request.keep_alive());
}

template <class Body>
asio::awaitable<bool> write_header_only(StreamDeadline& deadline, http::response<Body>& response) {
  // The serializer is driven only through its header, and no body is written.
  http::response_serializer<Body> serializer{response};
  deadline.renew();
  auto [ec, n] = co_await http::async_write_header(deadline.stream(), serializer, kTuple);
  co_return !ec;
}

// A file kept in memory: header and body in one gathered write; the header of
// the common answer is written ready-made.
asio::awaitable<bool> send_kept_file(StreamDeadline& deadline, const http::request<http::string_body>& request,
                                     const CachedFile& file, http::status status) {
  // This fast path covers only the case the prebuilt header was made for. Every other request
  // builds its head through answer_for and set_head.
  if (status == http::status::ok && request.method() == http::verb::get && request.version() == 11 &&
      request.keep_alive() && request.find(http::field::range) == request.end()) {
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(file.ok_header), asio::buffer(file.bytes)};
    deadline.renew();
    // Header and body go out in one gathered write, with no copy of the bytes.
    auto [ec, n] = co_await asio::async_write(deadline.stream(), buffers, kTuple);
    co_return !ec;
  }
  const Answer answer = answer_for(request, status, file.bytes.size());
  http::response<http::span_body<const char>> response{answer.status, request.version()};
  set_head(response, answer, file.content_type, request);
  // HEAD still reports the Content-Length of the body it omits.
  if (request.method() == http::verb::head || answer.unsatisfiable) {
    co_return co_await write_header_only(deadline, response);
  }
  // The span points into the kept bytes at the range's offset, so nothing is copied.
  response.body() = boost::span<const char>(file.bytes.data() + answer.offset, answer.length);
  deadline.renew();
  auto [ec, n] = co_await http::async_write(deadline.stream(), response, kTuple);
  co_return !ec;
}

// A file read from disk in chunks; the header goes out with the first one.
asio::awaitable<bool> send_disk_file(StreamDeadline& deadline, const http::request<http::string_body>& request,
                                     const fs::path& path, http::status status) {
  beast::tcp_stream& stream = deadline.stream();
  beast::error_code ec;
  beast::file handle;
#if defined(_WIN32)
  handle.open(path.string().c_str(), beast::file_mode::scan, ec);  // its handles are never inherited
#else
  // Beast's own open sets no close-on-exec flag.
  handle.native_handle(open_private_read_descriptor(path));
  // On POSIX, a failed open leaves the handle closed and sets no error code, so this check is the
  // one that catches it.
  if (!handle.is_open()) co_return false;
#endif
  if (ec) co_return false;
  const std::uint64_t size = handle.size(ec);
  if (ec) co_return false;
  // The size comes from the open handle, so the range is checked against the file actually being
  // sent.
  const Answer answer = answer_for(request, status, size);

  http::response<http::buffer_body> response{answer.status, request.version()};
  set_head(response, answer, content_type_for_path(path), request);
  if (request.method() == http::verb::head || answer.unsatisfiable) {
    response.body().data = nullptr;
    response.body().size = 0;
    response.body().more = false;
    co_return co_await write_header_only(deadline, response);
  }
  if (answer.offset != 0) {
    handle.seek(answer.offset, ec);
    if (ec) co_return false;
  }
  // Not zero-filled: every byte sent is read into it first.
  const std::size_t chunk_size = static_cast<std::size_t>(std::min<std::uint64_t>(answer.length, kChunkSize));
  // An empty file gets a one-byte buffer it never reads into. The loop then runs once with want 0
  // and sends the header with an empty, final body.
  std::unique_ptr<char[]> chunk(new char[std::max<std::size_t>(chunk_size, 1)]);
  http::response_serializer<http::buffer_body> serializer{response};
  std::uint64_t remaining = answer.length;
  bool first = true;
  do {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, chunk_size));
    std::size_t got = 0;
    if (want > 0) {
      got = handle.read(chunk.get(), want, ec);
      if (ec || got == 0) {
        // The file shrank or failed under us: the promised length cannot be met.
        if (!first) stream.socket().close(ec);
        co_return false;
      }
    }
    remaining -= got;
    response.body().data = got > 0 ? chunk.get() : nullptr;
    response.body().size = got;
    // While more is true, the serializer expects another chunk after this one.
    response.body().more = remaining > 0;
    deadline.renew();
    auto [write_ec, n] = co_await http::async_write(stream, serializer, kTuple);
    // need_buffer is the serializer asking for the next chunk, not a failure.
    if (write_ec && write_ec != http::error::need_buffer) co_return false;
    first = false;
  } while (remaining > 0);
  if (!serializer.is_done()) {
    response.body().data = nullptr;
    response.body().size = 0;
    response.body().more = false;
    deadline.renew();
    // An empty final chunk with more false lets the serializer finish the message.
    auto [write_ec, n] = co_await http::async_write(stream, serializer, kTuple);
    if (write_ec && write_ec != http::error::need_buffer) co_return false;
  }
  co_return true;
}

}  // namespace

asio::awaitable<bool> send_static_file(StreamDeadline& deadline, const http::request<http::string_body>& request,
                                       const StaticFile& file, http::status status) {
  // Kept bytes take priority, and the path of a kept file is empty.
  if (file.cached) co_return co_await send_kept_file(deadline, request, *file.cached, status);
  co_return co_await send_disk_file(deadline, request, file.path, status);
}

}  // namespace vontre
