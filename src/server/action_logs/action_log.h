// The action log: action-logs.jsonl (JSON Lines, one press per line, only
// appended) with an in-memory index of line offsets, so a page reads only its
// own lines. Owns the store, its mutex with the poisoned mark, the entry
// counter operations, paging newest first, statistics and clearing.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_os.h"
#include "support/json_reader.h"

namespace vontre {

struct ActionLogEntry {
  std::uint64_t id = 0;
  std::uint64_t timestamp_ms = 0;
  std::string layout_id;
  std::string layout_name;
  std::uint64_t button_index = 0;
  std::string button_label;
  std::string trigger;      // trigger name: "tap", "double_tap", "hold", "press", "release"
  std::string action_type;  // the action's "type" name before expansion
  std::string result_message;
  bool ok = false;

  friend bool operator==(const ActionLogEntry&, const ActionLogEntry&) = default;
};

struct ActionLogStore {
  std::filesystem::path path;
  std::vector<std::uint64_t> line_starts;  // start offset of every indexed line, oldest first
  std::uint64_t length = 0;                // byte length of the file as tracked by the store
  // The file does not end in a line feed: the next append writes one first.
  bool needs_line_feed = false;
  // Kept open between appends while the path still names the file it opened
  // (device and file number); opened again otherwise.
  std::shared_ptr<std::FILE> append_file;
  FileStamp append_file_stamp;
  std::string append_buffer;  // the bytes of the append under way
};

struct ActionLogPage {
  std::uint32_t page = 1;
  std::uint32_t page_size = 1;
  std::uint64_t total_count = 0;
  std::uint32_t total_pages = 1;
  std::vector<ActionLogEntry> items;
};

struct ActionLogStats {
  std::uint64_t total_count = 0;
  std::uint64_t storage_bytes = 0;
};

// The one store of the process behind its mutex. An exception escaping an
// operation that holds the lock marks the mutex poisoned for good; later
// operations work as before, only their failure lines say "(poisoned)".
class ActionLogMutex {
 public:
  explicit ActionLogMutex(ActionLogStore store) : store_(std::move(store)) {}

  // Runs f(store, poisoned) with the lock held; `poisoned` is the mark as
  // found when the lock was taken.
  template <class F>
  decltype(auto) with_lock(F&& f) {
    std::lock_guard<std::mutex> guard(mutex_);
    const bool was_poisoned = poisoned_.load();
    PoisonOnUnwind mark(poisoned_);
    return f(store_, was_poisoned);
  }

  bool poisoned() const { return poisoned_.load(); }

 private:
  struct PoisonOnUnwind {
    explicit PoisonOnUnwind(std::atomic<bool>& flag) : flag(flag) {}
    ~PoisonOnUnwind() {
      if (std::uncaught_exceptions() > exceptions) flag.store(true);
    }
    std::atomic<bool>& flag;
    int exceptions = std::uncaught_exceptions();
  };

  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  ActionLogStore store_;
};

// Store operations (the caller holds the lock).
ActionLogStore open_action_log_store(const std::filesystem::path& path);
// Nothing on success, else the error text.
std::optional<std::string> append_action_log_line(ActionLogStore& store, const ActionLogEntry& entry);
// Entries already serialized (each without its line feed) in one write, in
// their order; all or none are appended.
std::optional<std::string> append_action_log_texts(ActionLogStore& store, std::span<const std::string_view> lines);
ActionLogPage read_action_log_page(const ActionLogStore& store, std::uint32_t page, std::uint32_t page_size);
std::optional<std::string> truncate_action_log_store(ActionLogStore& store);

// The entry of a press: its id from `seq` and its time stamp now.
ActionLogEntry make_action_log_entry(std::atomic<std::uint64_t>& seq, std::string_view layout_id,
                                     std::string_view layout_name, std::uint64_t button_index,
                                     std::string_view button_label, std::string_view trigger,
                                     std::string_view action_type, bool ok, std::string_view result_message);

// Operations on the shared log; each takes the lock itself.
// Appends serialized entries in one write; a failure is printed once per entry.
void append_action_log_texts(ActionLogMutex& log, std::span<const std::string_view> lines);
void append_action_log_entry(ActionLogMutex& log, std::atomic<std::uint64_t>& seq, std::string_view layout_id,
                             std::string_view layout_name, std::uint64_t button_index,
                             std::string_view button_label, std::string_view trigger,
                             std::string_view action_type, bool ok, std::string_view result_message);
ActionLogPage get_action_logs_page(ActionLogMutex& log, std::uint32_t page, std::uint32_t page_size);
std::vector<ActionLogEntry> get_action_logs(ActionLogMutex& log);
ActionLogStats get_action_logs_stats(ActionLogMutex& log);
// Prints a failure line; nothing on success, else the error text.
std::optional<std::string> clear_action_log_entries(ActionLogMutex& log);

// JSON forms (compact, keys in declaration order).
std::string serialize_action_log_entry(const ActionLogEntry& entry);
std::string serialize_action_log_page(const ActionLogPage& page);
std::string serialize_action_log_stats(const ActionLogStats& stats);
std::string serialize_action_log_entries(const std::vector<ActionLogEntry>& entries);
// Reads one line (without its line feed): the object or the array form.
JsonResult<ActionLogEntry> parse_action_log_entry(std::string_view bytes);

}  // namespace vontre
