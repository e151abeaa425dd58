// Usage: action_log_bench [entries] [directory]
// Writes action-logs.jsonl with the given number of entries (1,000,000 by
// default) into a fresh directory below `directory` (the system temp dir by
// default), times open-and-index and three page reads, then removes it.
#include "server/action_logs/action_log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Converts the steady-clock time since `start` to milliseconds as a double, so fractions of a
// millisecond are kept, and clock changes on the wall can't skew it.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vontre;
  // There is no check on the number: text that isn't one gives 0 entries, so nothing is written,
  // the pages read come back empty, and the run exits with 1.
  const std::uint64_t entries = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const std::filesystem::path base = argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
  std::string dir_pattern = (base / "vontre-bench-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so after it succeeds `dir_pattern` holds the directory
  // it made.
  if (!mkdtemp(dir_pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = dir_pattern;
  const std::filesystem::path path = dir / "action-logs.jsonl";

  auto start = Clock::now();
  {
    // The stream is scoped to this block so that the file is flushed and closed before the write
    // time is taken and before the store opens it.
    std::ofstream out(path, std::ios::binary);
    ActionLogEntry entry{0, 1700000000000, "layout-main", "Main layout", 0, "Open browser", "tap", "open_url",
                         "Opened https://example.com", true};
    // Every entry differs only in id (1..entries), a timestamp one millisecond later each time,
    // and a button index cycling 0..23 (i = 24 gives 0).
    for (std::uint64_t i = 1; i <= entries; ++i) {
      entry.id = i;
      entry.timestamp_ms += 1;
      entry.button_index = i % 24;
      out << serialize_action_log_entry(entry) << '\n';
    }
  }
  const double write_ms = ms_since(start);

  start = Clock::now();
  ActionLogStore store = open_action_log_store(path);
  const double open_ms = ms_since(start);

  const std::uint32_t size = 100;
  const std::uint32_t pages = read_action_log_page(store, 1, size).total_pages;
  std::printf("entries: %llu, file: %llu bytes, written in %.1f ms\n", static_cast<unsigned long long>(entries),
              static_cast<unsigned long long>(store.length), write_ms);
  std::printf("open and index: %.1f ms\n", open_ms);
  bool all_full = true;
  // The middle page is pages / 2 + 1, so 10000 pages give page 5001; each page is read 20 times
  // and the mean is printed.
  for (const auto& [name, page] : {std::pair{"first", 1u}, {"middle", pages / 2 + 1}, {"last", pages}}) {
    constexpr int kRounds = 20;
    std::size_t items = 0;
    start = Clock::now();
    for (int r = 0; r < kRounds; ++r) items = read_action_log_page(store, page, size).items.size();
    std::printf("%-6s page %u of %u (%zu items): %.3f ms\n", name, page, pages, items, ms_since(start) / kRounds);
    // The exit code is 1 if any of the three pages had no items, as happens when there are no
    // entries and `pages` is 0.
    all_full = all_full && items > 0;
  }
  std::filesystem::remove_all(dir);
  return all_full ? 0 : 1;
}
