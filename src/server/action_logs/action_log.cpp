/*
 * Keeps the action log as a JSON Lines file together with an in-memory index of where each line
 * starts; the index is built once when the store is opened. An append writes the whole batch
 * through an unbuffered handle that is kept open, then extends the index. A page seeks to the
 * indexed offsets and reads its lines newest first. The fields length, line_starts and
 * needs_line_feed must match the file: after a failed append the index is rolled back and the file
 * is cut back to its tracked length. The wrappers that take an ActionLogMutex hold its lock and
 * print failures to stderr, noting a poisoned mutex.
 */
#include "server/action_logs/action_log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

#include "support/io_error.h"
#include "support/json_record.h"
#include "support/json_writer.h"

namespace vontre {
namespace {

constexpr std::size_t kIndexBufferBytes = 64 * 1024;
// Requested page sizes above this are lowered to it.
constexpr std::uint32_t kMaxPageSize = 500;

// Builds the whole line first so that it reaches stderr in a single fwrite.
void print_failure(std::string_view prefix, std::string_view error) {
  std::string line;
  line.reserve(prefix.size() + error.size() + 3);
  line.append(prefix).append(": ").append(error).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Clamps at the maximum instead of wrapping: max - 1 plus 5 gives max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A clock set before the epoch gives 0.
std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

using File = UniqueFile;

// Opens by the path's native form (on Windows a wide path, so that every name
// opens whatever the code page), never inherited by a child process.
File open_file(const std::filesystem::path& path, const char* mode, int& error) {
  // errno is cleared first, so a failed open that sets no errno reports EIO rather than a stale
  // value.
  errno = 0;
  File file = open_private_file(path, mode);
  error = file ? 0 : (errno ? errno : EIO);
  return file;
}

// Writes all of `bytes` to an unbuffered stream; the OS error text on failure.
std::optional<std::string> write_all(std::FILE* file, std::string_view bytes) {
  // fwrite may write only part of the data, so the loop retries the rest. After EINTR the stream's
  // error flag is cleared before the retry; a short write with no errno gives a generic text.
  while (!bytes.empty()) {
    errno = 0;
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    bytes.remove_prefix(written);
    if (bytes.empty()) break;
    if (errno == EINTR) {
      std::clearerr(file);
      continue;
    }
    if (written == 0 && errno == 0) return std::string("failed to write whole buffer");
    if (errno != 0) return os_error_text(errno);
  }
  return std::nullopt;
}

// Builds the index; on a read failure returns the error with the offsets gathered so far.
std::optional<std::string> index_lines(const std::filesystem::path& path, ActionLogStore& store) {
  // Records the offset of every byte that begins the file or follows a line feed, but only when a
  // byte is there. For "a\nbc" the starts are 0 and 2, the length is 4 and needs_line_feed is
  // true; for "a\n" there is only start 0; an empty file has no starts.
  int error = 0;
  File file = open_file(path, "rb", error);
  if (!file) return os_error_text(error);
  std::vector<char> buffer(kIndexBufferBytes);
  std::uint64_t offset = 0;
  bool at_line_start = true;
  for (;;) {
    errno = 0;
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    const char* const data = buffer.data();
    for (std::size_t i = 0; i < n;) {
      // at_line_start carries over between chunks, so a line that begins right at a chunk boundary
      // is recorded when the next chunk is scanned.
      if (at_line_start) store.line_starts.push_back(saturating_add(offset, i));
      const void* line_feed = std::memchr(data + i, '\n', n - i);
      if (line_feed == nullptr) {
        at_line_start = false;
        break;
      }
      i = static_cast<std::size_t>(static_cast<const char*>(line_feed) - data) + 1;
      at_line_start = true;
    }
    offset = saturating_add(offset, n);
    // A short read means either end of file or an error, and ferror tells the two apart.
    if (n < buffer.size()) {
      if (std::ferror(file.get())) return os_error_text(errno ? errno : EIO);
      break;
    }
  }
  store.length = offset;
  store.needs_line_feed = !at_line_start;
  return std::nullopt;
}

void write_entry(JsonWriter& w, const ActionLogEntry& e) {
  w.begin_object();
  w.key("id").number(e.id);
  w.key("timestampMs").number(e.timestamp_ms);
  w.key("layoutId").string(e.layout_id);
  w.key("layoutName").string(e.layout_name);
  w.key("buttonIndex").number(e.button_index);
  w.key("buttonLabel").string(e.button_label);
  w.key("trigger").string(e.trigger);
  w.key("actionType").string(e.action_type);
  w.key("resultMessage").string(e.result_message);
  w.key("ok").boolean(e.ok);
  w.end_object();
}

void write_entries(JsonWriter& w, const std::vector<ActionLogEntry>& entries) {
  w.begin_array();
  for (const ActionLogEntry& e : entries) write_entry(w, e);
  w.end_array();
}

// Built once. Its keys match those of write_entry, so parse_action_log_entry reads what
// serialize_action_log_entry writes.
const RecordSpec<ActionLogEntry>& entry_spec() {
  using E = ActionLogEntry;
  static const RecordSpec<E> spec{"struct ActionLogEntry",
                                  {
                                      field("id", &E::id, read_u64),
                                      field("timestampMs", &E::timestamp_ms, read_u64),
                                      field("layoutId", &E::layout_id, read_text),
                                      field("layoutName", &E::layout_name, read_text),
                                      field("buttonIndex", &E::button_index, read_u64),
                                      field("buttonLabel", &E::button_label, read_text),
                                      field("trigger", &E::trigger, read_text),
                                      field("actionType", &E::action_type, read_text),
                                      field("resultMessage", &E::result_message, read_text),
                                      field("ok", &E::ok, read_boolean),
                                  }};
  return spec;
}

// A batch larger than this gives its buffer back after the write.
constexpr std::size_t kKeptAppendBuffer = 64 * 1024;

// Cuts the file back to the store's length after a failed append. When that
// fails too, the stray bytes become an indexed line of their own (as the next
// start would see them) and the next append begins with a line feed.
void recover_from_failed_append(ActionLogStore& store) {
  std::error_code ec;
  std::filesystem::resize_file(store.path, store.length, ec);
  if (!ec) return;
  // If the size cannot be read, the stray bytes stay outside the index and length. Only the line
  // feed mark keeps the next entry on a line of its own.
  const std::uintmax_t size = std::filesystem::file_size(store.path, ec);
  if (ec) {
    store.needs_line_feed = true;
    return;
  }
  // A file no longer than the tracked length has no stray bytes to index.
  if (size > store.length) {
    store.line_starts.push_back(store.length);
    store.length = size;
    store.needs_line_feed = true;
  }
}

}  // namespace

// Failures here are printed, not returned, and a store is always handed back. The "ab" open
// creates a missing file without emptying it, and its handle closes at the end of the block. When
// indexing fails the index is dropped but length takes the file size, so pages come back empty
// while appends still go after the existing bytes.
ActionLogStore open_action_log_store(const std::filesystem::path& path) {
  ActionLogStore store;
  store.path = path;
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) print_failure("failed to prepare action logs dir", os_error_text(ec));
  }
  {
    int error = 0;
    if (!open_file(path, "ab", error)) print_failure("failed to initialize action logs file", os_error_text(error));
  }
  if (const auto error = index_lines(path, store)) {
    print_failure("failed to index action logs file", *error);
    store.line_starts.clear();
    store.needs_line_feed = false;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    store.length = ec ? 0 : static_cast<std::uint64_t>(size);
  }
  return store;
}

std::optional<std::string> append_action_log_line(ActionLogStore& store, const ActionLogEntry& entry) {
  const std::string line = serialize_action_log_entry(entry);
  const std::string_view lines[] = {line};
  return append_action_log_texts(store, lines);
}

std::optional<std::string> append_action_log_texts(ActionLogStore& store, std::span<const std::string_view> lines) {
  // An empty batch neither opens the file nor writes anything.
  if (lines.empty()) return std::nullopt;
  // One stat instead of an open and a close per press; a file removed or
  // replaced since is opened again by its path.
  const auto stamp = store.append_file ? file_stamp(store.path) : std::nullopt;
  // There is no stamp when no file is open yet or when the stat fails, and either case opens the
  // path again.
  if (!stamp || stamp->device != store.append_file_stamp.device || stamp->file != store.append_file_stamp.file) {
    store.append_file.reset();
    int error = 0;
    File file = open_file(store.path, "ab", error);
    if (!file) return os_error_text(error);
    // With no stdio buffer, write_all's bytes go straight to the OS, so a failure shows up during
    // this call instead of at some later flush.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    store.append_file_stamp = file_stamp(store.path).value_or(FileStamp{});
    store.append_file = std::shared_ptr<std::FILE>(file.release(), FileCloser{});
  }

  // The buffer keeps its capacity from one append to the next.
  std::string& bytes = store.append_buffer;
  bytes.clear();
  // Every offset below counts this extra byte: with length 4 and a pending line feed, the first
  // new line starts at 5.
  if (store.needs_line_feed) bytes.push_back('\n');
  const std::size_t first_start = store.line_starts.size();
  for (const std::string_view line : lines) {
    // Each start is taken before its line is added: the tracked length plus the bytes of the batch
    // so far.
    store.line_starts.push_back(saturating_add(store.length, bytes.size()));
    bytes += line;
    bytes.push_back('\n');
  }

  // A failure keeps the batch all or none: the index loses the batch's starts, the handle is
  // dropped and the file is cut back.
  if (auto failure = write_all(store.append_file.get(), bytes)) {
    store.line_starts.resize(first_start);
    store.append_file.reset();  // opened afresh by the next append
    recover_from_failed_append(store);
    return failure;
  }
  store.length = saturating_add(store.length, bytes.size());
  store.needs_line_feed = false;
  // A buffer grown past 64 KiB by a large batch is replaced by an empty one.
  if (bytes.capacity() > kKeptAppendBuffer) std::string().swap(bytes);
  return std::nullopt;
}

// The lines are read from newest to oldest. With 250 lines and page_size 100 there are 3 pages:
// page 1 reads indices 249 down to 150, and page 5 is lowered to 3, which reads 49 down to 0.
ActionLogPage read_action_log_page(const ActionLogStore& store, std::uint32_t page, std::uint32_t page_size) {
  const std::uint64_t total = store.line_starts.size();
  ActionLogPage result;
  // A page size of 0 becomes 1.
  result.page_size = page_size == 0 ? 1 : std::min(page_size, kMaxPageSize);
  result.total_count = total;
  // An empty log still reports one page.
  result.total_pages =
      total == 0 ? 1 : static_cast<std::uint32_t>((total + result.page_size - 1) / result.page_size);
  result.page = page == 0 ? 1 : std::min(page, result.total_pages);
  const std::uint64_t skip = static_cast<std::uint64_t>(result.page - 1) * result.page_size;
  result.items.reserve(result.page_size);
  // Because page is clamped to total_pages, skip reaches total only when the log is empty.
  if (skip >= total) return result;

  int error = 0;
  const File file = open_file(store.path, "rb", error);
  // A file that cannot be opened gives a page with its counts but no items.
  if (!file) return result;
  std::string buffer;
  for (std::uint64_t k = 0; k < result.page_size && skip + k < total; ++k) {
    const std::uint64_t i = total - 1 - skip - k;
    const std::uint64_t begin = store.line_starts[i];
    // The last line ends at the tracked length; every other line ends where the next one starts.
    const std::uint64_t end = i + 1 < total ? store.line_starts[i + 1] : store.length;
    if (end <= begin) continue;
    buffer.resize(end - begin);
    // A line that cannot be read is skipped, and so is one that cannot be parsed, so a page can
    // hold fewer than page_size items. clearerr resets the stream before the next seek.
    if (!seek_file(file.get(), begin) || std::fread(buffer.data(), 1, buffer.size(), file.get()) != buffer.size()) {
      std::clearerr(file.get());
      continue;
    }
    std::string_view bytes(buffer);
    // end > begin, so the buffer is not empty. The last line may lack its line feed.
    if (bytes.back() == '\n') bytes.remove_suffix(1);
    if (auto entry = parse_action_log_entry(bytes)) result.items.push_back(std::move(entry).value());
  }
  return result;
}

// "wb" empties the file. The kept append handle is dropped so that the next append opens the path
// again. If the open fails, the store is left unchanged.
std::optional<std::string> truncate_action_log_store(ActionLogStore& store) {
  int error = 0;
  File file = open_file(store.path, "wb", error);
  if (!file) return os_error_text(error);
  store.append_file.reset();
  store.line_starts.clear();
  store.length = 0;
  store.needs_line_feed = false;
  return std::nullopt;
}

ActionLogEntry make_action_log_entry(std::atomic<std::uint64_t>& seq, std::string_view layout_id,
                                     std::string_view layout_name, std::uint64_t button_index,
                                     std::string_view button_label, std::string_view trigger,
                                     std::string_view action_type, bool ok, std::string_view result_message) {
  ActionLogEntry entry;
  // fetch_add returns the value from before the increment, so a counter at 0 gives id 1, and
  // concurrent callers get distinct ids.
  entry.id = seq.fetch_add(1) + 1;
  entry.timestamp_ms = now_ms();
  entry.layout_id = layout_id;
  entry.layout_name = layout_name;
  entry.button_index = button_index;
  entry.button_label = button_label;
  entry.trigger = trigger;
  entry.action_type = action_type;
  entry.result_message = result_message;
  entry.ok = ok;
  return entry;
}

void append_action_log_texts(ActionLogMutex& log, std::span<const std::string_view> lines) {
  log.with_lock([&](ActionLogStore& store, bool poisoned) {
    if (const auto error = append_action_log_texts(store, lines)) {
      // The whole batch fails together, so the same error is printed once for each line in it.
      for (std::size_t i = 0; i < lines.size(); ++i) {
        print_failure(poisoned ? "failed to append action log (poisoned)" : "failed to append action log", *error);
      }
    }
  });
}

void append_action_log_entry(ActionLogMutex& log, std::atomic<std::uint64_t>& seq, std::string_view layout_id,
                             std::string_view layout_name, std::uint64_t button_index,
                             std::string_view button_label, std::string_view trigger,
                             std::string_view action_type, bool ok, std::string_view result_message) {
  // The id and the time stamp are taken before the lock, so two concurrent presses can reach the
  // file in the opposite order to their ids.
  const std::string line = serialize_action_log_entry(make_action_log_entry(
      seq, layout_id, layout_name, button_index, button_label, trigger, action_type, ok, result_message));
  const std::string_view lines[] = {line};
  append_action_log_texts(log, lines);
}

ActionLogPage get_action_logs_page(ActionLogMutex& log, std::uint32_t page, std::uint32_t page_size) {
  return log.with_lock(
      [&](const ActionLogStore& store, bool) { return read_action_log_page(store, page, page_size); });
}

// The 100 newest entries.
std::vector<ActionLogEntry> get_action_logs(ActionLogMutex& log) { return get_action_logs_page(log, 1, 100).items; }

ActionLogStats get_action_logs_stats(ActionLogMutex& log) {
  return log.with_lock([](const ActionLogStore& store, bool) {
    // Both values come from the index and the tracked length, with no fresh look at the file.
    return ActionLogStats{store.line_starts.size(), store.length};
  });
}

std::optional<std::string> clear_action_log_entries(ActionLogMutex& log) {
  return log.with_lock([](ActionLogStore& store, bool poisoned) {
    auto error = truncate_action_log_store(store);
    if (error) print_failure(poisoned ? "failed to clear action logs (poisoned)" : "failed to clear action logs", *error);
    return error;
  });
}

// The line feed is not added here; the append adds it.
std::string serialize_action_log_entry(const ActionLogEntry& entry) {
  JsonWriter w(JsonWriter::Style::compact);
  write_entry(w, entry);
  return w.take();
}

std::string serialize_action_log_page(const ActionLogPage& page) {
  JsonWriter w(JsonWriter::Style::compact);
  w.begin_object();
  w.key("page").number(std::uint64_t{page.page});
  w.key("pageSize").number(std::uint64_t{page.page_size});
  w.key("totalCount").number(page.total_count);
  w.key("totalPages").number(std::uint64_t{page.total_pages});
  w.key("items");
  write_entries(w, page.items);
  w.end_object();
  return w.take();
}

std::string serialize_action_log_stats(const ActionLogStats& stats) {
  JsonWriter w(JsonWriter::Style::compact);
  w.begin_object();
  w.key("totalCount").number(stats.total_count);
  w.key("storageBytes").number(stats.storage_bytes);
  w.end_object();
  return w.take();
}

std::string serialize_action_log_entries(const std::vector<ActionLogEntry>& entries) {
  JsonWriter w(JsonWriter::Style::compact);
  write_entries(w, entries);
  return w.take();
}

JsonResult<ActionLogEntry> parse_action_log_entry(std::string_view bytes) {
  return parse_text(bytes, record_reader(entry_spec()));
}

}  // namespace vontre
