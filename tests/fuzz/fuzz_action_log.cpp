// The action log's readers. The input is read as one line (an entry read back
// from its written form is the same entry) and as a whole action-logs.jsonl:
// the index has one line per line start, a page holds exactly the lines that
// read as entries, newest first, and an append after any content adds one
// whole line that reads back as the appended entry, the old bytes untouched.
#include <fstream>

#include "fuzz_check.h"
#include "scratch_dir.h"
#include "server/action_logs/action_log.h"
#include "support/store_file.h"

namespace {

using namespace vontre;
namespace fs = std::filesystem;

void check_line(std::string_view line) {
  const auto entry = parse_action_log_entry(line);
  if (!entry) return;
  const auto again = parse_action_log_entry(serialize_action_log_entry(*entry));
  FUZZ_CHECK(again && *again == *entry);
}

// The start offset of every line of a file's text.
std::vector<std::uint64_t> line_starts(std::string_view text) {
  std::vector<std::uint64_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 0 || text[i - 1] == '\n') starts.push_back(i);
  }
  return starts;
}

// The entries of a text's lines, newest first.
std::vector<ActionLogEntry> entries_newest_first(std::string_view text) {
  std::vector<ActionLogEntry> entries;
  const auto starts = line_starts(text);
  for (std::size_t k = starts.size(); k-- > 0;) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
    std::string_view line = text.substr(starts[k], end - starts[k]);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (auto entry = parse_action_log_entry(line)) entries.push_back(std::move(entry).value());
  }
  return entries;
}

void check_file(std::string_view text) {
  static const fs::path path = fuzz::scratch_dir() / "action-logs.jsonl";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  ActionLogStore store = open_action_log_store(path);
  FUZZ_CHECK(store.line_starts == line_starts(text));
  FUZZ_CHECK(store.length == text.size());
  FUZZ_CHECK(store.needs_line_feed == (!text.empty() && text.back() != '\n'));

  std::vector<ActionLogEntry> paged;
  for (std::uint32_t page = 1;; ++page) {
    ActionLogPage read = read_action_log_page(store, page, 500);
    paged.insert(paged.end(), read.items.begin(), read.items.end());
    if (page >= read.total_pages) break;
  }
  FUZZ_CHECK(paged == entries_newest_first(text));

  ActionLogEntry entry;
  entry.id = 7;
  entry.timestamp_ms = 1700000000000;
  entry.layout_id = "default";
  entry.layout_name = "Default \xE2\x80\x94 Layout";
  entry.button_label = "Lights \"on\"\n";
  entry.trigger = "tap";
  entry.action_type = "set_variable";
  entry.result_message = "Action executed.";
  entry.ok = true;
  FUZZ_CHECK(!append_action_log_line(store, entry));
  const auto after = read_file(path);
  FUZZ_CHECK(after && after->starts_with(text) && after->back() == '\n');
  const ActionLogStore reopened = open_action_log_store(path);
  FUZZ_CHECK(reopened.line_starts.size() == store.line_starts.size());
  FUZZ_CHECK(reopened.line_starts == store.line_starts);
  const auto last = read_action_log_page(reopened, 1, 1);
  FUZZ_CHECK(last.items.size() == 1 && last.items[0] == entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  check_line(text);
  check_file(text);
  return 0;
}
