/*
 * Tests the action log, a file of JSON lines where each press appends one compact serialized
 * entry. Opening a store indexes where each line starts, and pages and stats are read through the
 * store's mutex, newest first. The Log helper pairs that mutex with an id counter, so tests press
 * buttons as a caller would. Tests reopen the same path to check what a restart sees. Further
 * cases cover damaged lines, a missing final line feed, failed appends and clears, the
 * poisoned-lock messages, and non-ASCII paths.
 */
#include "server/action_logs/action_log.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/temp_dir.h"
#include "common/utf8_path.h"

namespace vontre {
namespace {

using testing_support::TempDir;

// The C runtime's errors for opening a directory as a file and for a path below
// a file: Windows reports neither EISDIR nor ENOTDIR for them.
#ifdef _WIN32
const std::string kIsADirectory = "Permission denied (os error 13)";
const std::string kBelowAFile = "No such file or directory (os error 2)";
#else
// On POSIX systems the errors are the plain EISDIR (21) and ENOTDIR (20).
const std::string kIsADirectory = "Is a directory (os error 21)";
const std::string kBelowAFile = "Not a directory (os error 20)";
#endif

// Reads the file in binary so line feeds and carriage returns are compared byte for byte.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Binary mode keeps "\r\n" as two bytes on every platform. The temporary stream is flushed and
// closed at the end of the statement, before the store opens the file.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every field follows from id, so different ids give different entries. For example, id 7 gives
// timestamp 1700000000007 and button index 7, which matches the array form read later.
ActionLogEntry sample(std::uint64_t id, std::string label = "Button") {
  return ActionLogEntry{id, 1700000000000 + id, "main", "Main", id % 12, std::move(label),
                        "tap", "open_url", "Opened", true};
}

// Turns the parse result into an optional so it compares with sample() and reads as false for
// unreadable lines.
std::optional<ActionLogEntry> parsed(std::string_view line) {
  auto entry = parse_action_log_entry(line);
  if (!entry) return std::nullopt;
  return std::move(entry).value();
}

// Pairs the store's mutex with the seq counter that appends draw ids from. Each new Log starts seq
// at 0, so ids restart at 1 for every run on the same file.
struct Log {
  explicit Log(const std::filesystem::path& path) : mutex(open_action_log_store(path)) {}
  // Every press uses layout "main", button 3, trigger double_tap and action run_script, with the
  // message "done: " followed by the label.
  void press(std::string label, bool ok = true) {
    append_action_log_entry(mutex, seq, "main", "Main", 3, label, "double_tap", "run_script", ok, "done: " + label);
  }
  ActionLogMutex mutex;
  std::atomic<std::uint64_t> seq{0};
};

TEST(ActionLog, EmptyOrMissingLog) {
  TempDir dir;
  // None of the nested directories exist yet; opening the store creates them and an empty file.
  const auto path = dir / "data/nested/action-logs.jsonl";
  Log log(path);
  EXPECT_TRUE(std::filesystem::exists(path));
  // Any requested page or size on an empty log reports page 1 of 1 with no items.
  for (auto [page, size] : {std::pair{0u, 0u}, {1u, 100u}, {7u, 501u}}) {
    const ActionLogPage p = get_action_logs_page(log.mutex, page, size);
    EXPECT_EQ(p.page, 1u);
    EXPECT_EQ(p.total_count, 0u);
    EXPECT_EQ(p.total_pages, 1u);
    EXPECT_TRUE(p.items.empty());
  }
  EXPECT_EQ(serialize_action_log_stats(get_action_logs_stats(log.mutex)), R"({"totalCount":0,"storageBytes":0})");
}

TEST(ActionLog, AppendAndPageRoundTrip) {
  TempDir dir;
  const auto path = dir / "action-logs.jsonl";
  Log log(path);
  std::uint64_t bytes = 0;
  // Even presses succeed and odd ones fail, so id 1 is stored with ok false and id 250 with ok
  // true.
  for (int i = 1; i <= 250; ++i) log.press(std::string("B").append(std::to_string(i)), i % 2 == 0);

  // The file holds one compact line per press, in append order.
  std::istringstream lines(read_file(path));
  std::string line;
  for (int i = 1; std::getline(lines, line); ++i) {
    const auto entry = parse_action_log_entry(line);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, static_cast<std::uint64_t>(i));
    EXPECT_EQ(serialize_action_log_entry(*entry), line);
    // The +1 counts the line feed that ends each line, so the sum matches the storage size the
    // stats report.
    bytes += line.size() + 1;
  }
  const ActionLogStats stats = get_action_logs_stats(log.mutex);
  EXPECT_EQ(stats.total_count, 250u);
  EXPECT_EQ(stats.storage_bytes, bytes);

  const ActionLogPage first = get_action_logs_page(log.mutex, 1, 100);
  // 250 entries at 100 per page split into 100, 100 and 50, which gives 3 pages.
  EXPECT_EQ(first.total_pages, 3u);
  ASSERT_EQ(first.items.size(), 100u);
  // Pages run newest first, so page 1 holds ids 250 down to 151.
  EXPECT_EQ(first.items.front().id, 250u);
  EXPECT_EQ(first.items.front().button_label, "B250");
  EXPECT_EQ(first.items.front().result_message, "done: B250");
  EXPECT_TRUE(first.items.front().ok);
  EXPECT_EQ(first.items.back().id, 151u);

  const ActionLogPage last = get_action_logs_page(log.mutex, 3, 100);
  ASSERT_EQ(last.items.size(), 50u);
  // The last page holds the oldest 50 entries, ids 50 down to 1.
  EXPECT_EQ(last.items.front().id, 50u);
  EXPECT_EQ(last.items.back().id, 1u);
  EXPECT_FALSE(last.items.back().ok);

  // Pages past the end give the last page; page 0 the first; sizes are clamped.
  EXPECT_EQ(get_action_logs_page(log.mutex, 9, 100).page, 3u);
  EXPECT_EQ(get_action_logs_page(log.mutex, 9, 100).items.front().id, 50u);
  EXPECT_EQ(get_action_logs_page(log.mutex, 0, 100).page, 1u);
  // A page size of 0 is raised to 1, so page 2 is the second newest entry, id 249.
  EXPECT_EQ(get_action_logs_page(log.mutex, 2, 0).page_size, 1u);
  EXPECT_EQ(get_action_logs_page(log.mutex, 2, 0).items.front().id, 249u);
  EXPECT_EQ(get_action_logs_page(log.mutex, 1, 501).page_size, 500u);
  // get_action_logs returns 100 of the 250 stored entries here.
  EXPECT_EQ(get_action_logs(log.mutex).size(), 100u);

  // Page 250 at size 1 is the oldest entry, id 1. Its JSON keeps the field order and compact form
  // shown.
  const std::string page_json = serialize_action_log_page(get_action_logs_page(log.mutex, 250, 1));
  EXPECT_EQ(page_json,
            R"({"page":250,"pageSize":1,"totalCount":250,"totalPages":250,"items":[)"
            R"({"id":1,"timestampMs":)" +
                std::to_string(last.items.back().timestamp_ms) +
                R"(,"layoutId":"main","layoutName":"Main","buttonIndex":3,"buttonLabel":"B1","trigger":"double_tap",)"
                R"("actionType":"run_script","resultMessage":"done: B1","ok":false}]})");

  // A reopened log indexes the same lines; ids of the new run start at 1 again.
  Log reopened(path);
  EXPECT_EQ(get_action_logs_stats(reopened.mutex).total_count, 250u);
  reopened.press("again");
  // The new entry with id 1 comes before the old entry with id 250, so order follows position in
  // the file, not id.
  const ActionLogPage p = get_action_logs_page(reopened.mutex, 1, 2);
  EXPECT_EQ(p.total_count, 251u);
  EXPECT_EQ(p.items[0].id, 1u);
  EXPECT_EQ(p.items[0].button_label, "again");
  EXPECT_EQ(p.items[1].id, 250u);
}

TEST(ActionLog, EntryReadingRules) {
  // The label holds non-ASCII letters, quotes and a line feed; escaping must keep the entry on one
  // line and read back exactly.
  const std::string good = serialize_action_log_entry(sample(7, "Ünï \"q\"\n"));
  EXPECT_EQ(parsed(good), sample(7, "Ünï \"q\"\n"));
  // Spaces and tabs before the line and a carriage return after it are tolerated.
  EXPECT_EQ(parsed(" \t" + good + "\r"), sample(7, "Ünï \"q\"\n"));
  // Unknown extra keys are ignored.
  EXPECT_EQ(parsed(good.substr(0, good.size() - 1) + R"(,"extra":[1]})"), sample(7, "Ünï \"q\"\n"));
  // A ten-element array in field order is read as the same entry.
  EXPECT_EQ(parsed(R"([7,1700000000007,"main","Main",7,"B","tap","open_url","Opened",true])"),
            sample(7, "B"));

  // Each of these is refused: empty text, text that is not JSON, missing fields, a duplicate key,
  // arrays of nine or eleven elements, an id that is negative, fractional or beyond 64 bits, null
  // for a string, 1 for a boolean, and trailing text.
  const char* unreadable[] = {
      "",
      "not json",
      R"({"id":1})",
      R"({"id":1,"id":1,"timestampMs":0,"layoutId":"","layoutName":"","buttonIndex":0,"buttonLabel":"","trigger":"","actionType":"","resultMessage":"","ok":true})",
      R"([7,1700000000007,"main","Main",7,"B","tap","open_url","Opened"])",
      R"([7,1700000000007,"main","Main",7,"B","tap","open_url","Opened",true,1])",
      R"({"id":-1,"timestampMs":0,"layoutId":"","layoutName":"","buttonIndex":0,"buttonLabel":"","trigger":"","actionType":"","resultMessage":"","ok":true})",
      R"({"id":1.0,"timestampMs":0,"layoutId":"","layoutName":"","buttonIndex":0,"buttonLabel":"","trigger":"","actionType":"","resultMessage":"","ok":true})",
      R"({"id":18446744073709551616,"timestampMs":0,"layoutId":"","layoutName":"","buttonIndex":0,"buttonLabel":"","trigger":"","actionType":"","resultMessage":"","ok":true})",
      R"({"id":1,"timestampMs":0,"layoutId":null,"layoutName":"","buttonIndex":0,"buttonLabel":"","trigger":"","actionType":"","resultMessage":"","ok":true})",
      R"({"id":1,"timestampMs":0,"layoutId":"","layoutName":"","buttonIndex":0,"buttonLabel":"","trigger":"","actionType":"","resultMessage":"","ok":1})",
      R"({"id":1,"timestampMs":0,"layoutId":"","layoutName":"","buttonIndex":0,"buttonLabel":"","trigger":"","actionType":"","resultMessage":"","ok":true} x)",
  };
  for (const char* line : unreadable) EXPECT_FALSE(parsed(line)) << line;
}

TEST(ActionLog, DamagedLinesAreSkippedButCounted) {
  TempDir dir;
  const auto path = dir / "action-logs.jsonl";
  write_file(path, serialize_action_log_entry(sample(1)) + "\n" + "{broken\n" +
                       serialize_action_log_entry(sample(2)) + "\r\n" + R"({"id":3})" + "\n" +
                       serialize_action_log_entry(sample(4)) + "\n");
  Log log(path);
  const ActionLogPage page = get_action_logs_page(log.mutex, 1, 3);
  // Damaged lines still count toward the total and toward paging, so 5 lines at 3 per page make 2
  // pages that hold fewer items.
  EXPECT_EQ(page.total_count, 5u);
  EXPECT_EQ(page.total_pages, 2u);
  ASSERT_EQ(page.items.size(), 2u);  // lines 5, (4 damaged), 3
  EXPECT_EQ(page.items[0].id, 4u);
  EXPECT_EQ(page.items[1].id, 2u);  // read back despite its carriage return
  const ActionLogPage second = get_action_logs_page(log.mutex, 2, 3);
  ASSERT_EQ(second.items.size(), 1u);  // lines 2 (damaged) and 1
  EXPECT_EQ(second.items[0].id, 1u);
}

// The index is read in large blocks: lines that cross a block's end, empty
// lines and a last line without its line feed are indexed as a byte-by-byte
// scan would.
TEST(ActionLog, IndexMatchesAByteScanAcrossReadBlocks) {
  TempDir dir;
  const auto path = dir / "action-logs.jsonl";
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < 300 * 1024; ++i) {
    // Line lengths vary from 1 to 3000 bytes and every seventh line is empty. Lines are added
    // until the file passes 300 KiB, so many lines cross the reader's block ends.
    bytes += i % 7 == 0 ? std::string() : std::string(1 + (i * 7919) % 3000, 'x');
    bytes += '\n';
  }
  bytes += "tail without line feed";
  write_file(path, bytes);
  std::vector<std::uint64_t> expected;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A line starts at offset 0 and after each line feed. The trailing text has no line feed, so
    // no start follows it.
    if (i == 0 || bytes[i - 1] == '\n') expected.push_back(i);
  }
  const ActionLogStore store = open_action_log_store(path);
  EXPECT_EQ(store.line_starts, expected);
  EXPECT_EQ(store.length, bytes.size());
  // The file ends without a line feed, so the store records that the next append must write one
  // first.
  EXPECT_TRUE(store.needs_line_feed);
}

TEST(ActionLog, MissingFinalLineEndIsMendedByTheNextAppend) {
  TempDir dir;
  const auto path = dir / "action-logs.jsonl";
  const std::string old_line = serialize_action_log_entry(sample(9));
  // The old line is written without a line feed at its end.
  write_file(path, old_line);
  {
    Log log(path);
    EXPECT_EQ(get_action_logs_stats(log.mutex).total_count, 1u);
    log.press("new");
    // The storage size must include the line feed added before the new entry, matching the real
    // file size.
    EXPECT_EQ(get_action_logs_stats(log.mutex).storage_bytes, read_file(path).size());
    const ActionLogPage page = get_action_logs_page(log.mutex, 1, 10);
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[0].button_label, "new");
    EXPECT_EQ(page.items[1], sample(9));
  }
  // After the log closes, the old line is followed by a line feed, so the new entry did not join
  // onto it.
  EXPECT_EQ(read_file(path).substr(0, old_line.size() + 1), old_line + "\n");
  Log reopened(path);  // both entries survive the next start
  const ActionLogPage page = get_action_logs_page(reopened.mutex, 1, 10);
  EXPECT_EQ(page.total_count, 2u);
  EXPECT_EQ(page.items.size(), 2u);
}

#ifndef _WIN32
// Linux only: a file size limit (RLIMIT_FSIZE) makes the append fail.

// Limits the size of files this process may write; writes past it fail with EFBIG.
class FileSizeLimit {
 public:
  // Without ignoring SIGXFSZ, a write past the limit would end the process; ignored, the write
  // fails with EFBIG instead. Only the soft limit is lowered, and saved_ keeps the old limits for
  // the destructor to restore.
  explicit FileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limited) != 0) throw std::runtime_error("setrlimit");
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

TEST(ActionLog, FailedAppendIsCutBack) {
  TempDir dir;
  const auto path = dir / "action-logs.jsonl";
  Log log(path);
  log.press("first");
  const ActionLogStats before = get_action_logs_stats(log.mutex);
  ::testing::internal::CaptureStderr();
  {
    FileSizeLimit limit(before.storage_bytes + 20);  // the next line is cut after 20 bytes
    // This append fails partway through its line; the store must cut the file back to its size
    // before the press.
    log.press("second");
  }
  // The failure goes to standard error, not back to the caller.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "failed to append action log: File too large (os error 27)\n");
  const ActionLogStats after = get_action_logs_stats(log.mutex);
  EXPECT_EQ(after.total_count, before.total_count);
  EXPECT_EQ(after.storage_bytes, before.storage_bytes);
  EXPECT_EQ(std::filesystem::file_size(path), before.storage_bytes);

  log.press("third");
  const ActionLogPage page = get_action_logs_page(log.mutex, 1, 10);
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].button_label, "third");
  EXPECT_EQ(page.items[0].id, 3u);  // the failed press used up id 2
  Log reopened(path);
  // After reopening, the cut-back file still holds exactly two entries.
  EXPECT_EQ(get_action_logs_page(reopened.mutex, 1, 10).items.size(), 2u);
}
#endif

// On Windows the log is opened by its wide path: every name opens, whatever the code page.
TEST(ActionLog, APathWithNonAsciiNamesIsCreatedAppendedReadAndCleared) {
  TempDir dir;
  const auto path = dir / testing_support::utf8_path("Pr\xC3\xBC" "fung \xE2\x98\x83") /
                    testing_support::utf8_path("\xE6\x97\xA5\xE5\xBF\x97.jsonl");
  {
    Log log(path);
    log.press("a");
    log.press("b");
    const ActionLogPage page = get_action_logs_page(log.mutex, 1, 10);
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[0].button_label, "b");
  }
  ASSERT_TRUE(std::filesystem::is_regular_file(path));
  const std::string text = read_file(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  Log reopened(path);
  EXPECT_EQ(get_action_logs_stats(reopened.mutex).total_count, 2u);
  // nullopt means the clear succeeded, and the file is truncated to zero bytes.
  EXPECT_EQ(clear_action_log_entries(reopened.mutex), std::nullopt);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(ActionLog, ClearAndItsFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: the log file is replaced while the log holds it open, which Windows refuses";
#endif
  TempDir dir;
  const auto path = dir / "action-logs.jsonl";
  Log log(path);
  log.press("a");
  log.press("b");
  EXPECT_EQ(clear_action_log_entries(log.mutex), std::nullopt);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_EQ(get_action_logs_stats(log.mutex).total_count, 0u);
  log.press("c");
  const ActionLogPage page = get_action_logs_page(log.mutex, 1, 10);
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].id, 3u);  // ids go on counting after a clear

  // The path turns into a directory: append and clear fail, the store stays.
  std::filesystem::remove(path);
  // With a directory at the path, every attempt to open the file fails with kIsADirectory.
  std::filesystem::create_directory(path);
  ::testing::internal::CaptureStderr();
  log.press("d");
  EXPECT_EQ(clear_action_log_entries(log.mutex), kIsADirectory);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "failed to append action log: " + kIsADirectory + "\nfailed to clear action logs: " + kIsADirectory + "\n");
  // The failed append is not counted, and the failed clear leaves entry "c" in the store.
  EXPECT_EQ(get_action_logs_stats(log.mutex).total_count, 1u);
  EXPECT_TRUE(get_action_logs_page(log.mutex, 1, 10).items.empty());  // the page cannot open the file
}

TEST(ActionLog, PoisonedMarkChangesTheFailureLines) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: the log file is replaced while the log holds it open, which Windows refuses";
#endif
  TempDir dir;
  const auto path = dir / "action-logs.jsonl";
  Log log(path);
  // A callback that throws under with_lock leaves the mutex marked poisoned, yet later presses
  // still take the lock and append.
  EXPECT_THROW(log.mutex.with_lock([](ActionLogStore&, bool) -> int { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_TRUE(log.mutex.poisoned());
  log.press("still works");
  EXPECT_EQ(get_action_logs_stats(log.mutex).total_count, 1u);

  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  ::testing::internal::CaptureStderr();
  log.press("x");
  clear_action_log_entries(log.mutex);
  // The poisoned mark only adds " (poisoned)" to each failure line.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "failed to append action log (poisoned): " + kIsADirectory +
                                                         "\nfailed to clear action logs (poisoned): " + kIsADirectory +
                                                         "\n");
}

TEST(ActionLog, OpeningFailuresArePrinted) {
  TempDir dir;
  const auto path = dir / "action-logs.jsonl";
  std::filesystem::create_directory(path);
  ::testing::internal::CaptureStderr();
  // Opening a directory as the log prints both failures and gives an empty store rather than
  // throwing.
  const ActionLogStore store = open_action_log_store(path);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "failed to initialize action logs file: " + kIsADirectory +
                                                         "\nfailed to index action logs file: " + kIsADirectory + "\n");
  EXPECT_TRUE(store.line_starts.empty());
  EXPECT_EQ(store.length, 0u);

  write_file(dir / "file", "x");
  ::testing::internal::CaptureStderr();
  // When the parent is a file, creating directories fails with "Not a directory" on every
  // platform, while opening the file reports kBelowAFile.
  open_action_log_store(dir / "file/action-logs.jsonl");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "failed to prepare action logs dir: Not a directory (os error 20)\n"
            "failed to initialize action logs file: " + kBelowAFile +
                "\nfailed to index action logs file: " + kBelowAFile + "\n");
}

}  // namespace
}  // namespace vontre
