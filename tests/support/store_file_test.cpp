/*
 * Tests the file-store support. write_file_atomic must replace a target without leaving
 * temporaries, and read_file and IoError must turn OS failures into kinds and messages.
 * load_store_file applies a StoreFileRules bundle of parse, migrate, make_default and save
 * callbacks. The fixture's rules describe a one-number store whose save writes n.txt through
 * write_file_atomic and counts its calls. Each load test can then see whether the loader saved,
 * kept the file, or moved it aside under an .invalid- name with one stderr line.
 */
#include "support/store_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <sstream>

#include "common/temp_files.h"
#include "common/utf8_path.h"

namespace vontre {
namespace {

namespace fs = std::filesystem;
using testing_files::read_all;
using testing_files::write_all;

class StoreFileTest : public ::testing::Test {
 protected:
  // A store of one number: "n=<digits>" is valid, "old:<digits>" migrates.
  StoreFileRules<int> rules(int* saves) {
    StoreFileRules<int> r;
    r.prefix = "number store unusable";
    // parse accepts only text beginning with "n=" and reads the digits after it; anything else
    // yields the error text that later appears in the stderr line.
    r.parse = [](std::string_view text) -> Result<int, std::string> {
      if (text.rfind("n=", 0) != 0) return err("not a number store");
      return std::stoi(std::string(text.substr(2)));
    };
    // migrate returns nullopt for text without the "old:" prefix, so content that neither parses
    // nor migrates ends up set aside with the default in its place.
    r.migrate = [](std::string_view text) -> std::optional<int> {
      if (text.rfind("old:", 0) != 0) return std::nullopt;
      return std::stoi(std::string(text.substr(4)));
    };
    r.make_default = [] { return 7; };
    // save writes the same n=<digits> form that parse accepts, so a saved file loads again
    // unchanged. The counter lets tests assert how many times the loader persisted a value.
    r.save = [this, saves](const int& v) -> Result<int, IoError> {
      ++*saves;
      if (auto s = write_file_atomic(dir_ / "n.txt", "n=" + std::to_string(v)); !s) return s.propagate();
      return v;
    };
    return r;
  }

  testing_files::TempDir temp_;
  // A reference into temp_, which is declared first and so is constructed before this member binds
  // to it.
  const fs::path& dir_ = temp_.path();
};

TEST_F(StoreFileTest, AtomicWriteCreatesParentsReplacesAndLeavesNoTemporary) {
  const fs::path target = dir_ / "a" / "b" / "file.json";
  ASSERT_TRUE(write_file_atomic(target, "one"));
  ASSERT_TRUE(write_file_atomic(target, "two"));
  EXPECT_EQ(read_all(target), "two");
  // A single entry after two writes shows that no temporary file is left beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(StoreFileTest, AtomicWriteFailureKeepsTheTarget) {
  const fs::path target = dir_ / "file.json";
  fs::create_directories(target / "inside");  // a non-empty directory cannot be replaced by a file
  auto s = write_file_atomic(target, "x");
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message.find("(os error "), std::string::npos);
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  // Only the target name remains, so the failed write also removed its temporary file.
  EXPECT_EQ(temp_.names(), std::vector<std::string>{"file.json"});
}

TEST_F(StoreFileTest, ReadFileTellsAMissingFileApart) {
  auto missing = read_file(dir_ / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoErrorKind::not_found);
  // The message is the system text followed by the error number in parentheses.
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  auto directory = read_file(dir_);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, "Is a directory (os error 21)");
}

TEST_F(StoreFileTest, LoadRules) {
  // Each row gives the starting content, the value load must return, how many saves happen and
  // whether the file is moved aside. A missing file and a refused one both fall back to
  // make_default's 7 and save it. A migrated file is rewritten in the new form, and a valid one is
  // returned without a save.
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    int value;
    int saves;
    bool kept_aside;
  } cases[] = {
      {"missing", std::nullopt, 7, 1, false},
      {"valid", "n=42", 42, 0, false},
      {"migrated", "old:5", 5, 1, false},
      {"refused", "garbage", 7, 1, true},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh directory so that files set aside by an earlier case are not
    // counted.
    temp_.reset();
    if (c.content) write_all(dir_ / "n.txt", *c.content);
    int saves = 0;
    std::ostringstream captured;
    // stderr is captured only around the call and restored before any ASSERT can return early and
    // leave it redirected.
    auto* old = std::cerr.rdbuf(captured.rdbuf());
    auto loaded = load_store_file(dir_ / "n.txt", rules(&saves));
    std::cerr.rdbuf(old);
    ASSERT_TRUE(loaded) << c.name;
    EXPECT_EQ(*loaded, c.value) << c.name;
    EXPECT_EQ(saves, c.saves) << c.name;
    // When a save happened, the file must hold "n=" plus the value; otherwise it keeps its
    // original bytes.
    EXPECT_EQ(read_all(dir_ / "n.txt"), c.saves ? "n=" + std::to_string(c.value) : *c.content) << c.name;
    auto names = temp_.names();
    if (!c.kept_aside) {
      EXPECT_EQ(names, std::vector<std::string>{"n.txt"}) << c.name;
      EXPECT_EQ(captured.str(), "") << c.name;
      continue;
    }
    ASSERT_EQ(names.size(), 2u) << c.name;
    // names() is sorted and "n.txt" sorts before "n.txt.invalid-...", so the second name is the
    // set-aside copy.
    const std::string aside = names[1];
    EXPECT_EQ(aside.rfind("n.txt.invalid-", 0), 0u) << aside;
    EXPECT_EQ(read_all(dir_ / aside), *c.content);
    // The line is the rules' prefix, the parse error and the set-aside path.
    EXPECT_EQ(captured.str(),
              "number store unusable: not a number store; kept as " + (dir_ / aside).string() + "\n");
  }
}

TEST_F(StoreFileTest, UnreadableFileIsKeptAside) {
  // A non-empty directory in place of n.txt makes reading fail. The loader treats that like
  // refused content: it moves the entry aside and returns the default.
  fs::create_directories(dir_ / "n.txt" / "child");
  int saves = 0;
  std::ostringstream captured;
  auto* old = std::cerr.rdbuf(captured.rdbuf());
  auto loaded = load_store_file(dir_ / "n.txt", rules(&saves));
  std::cerr.rdbuf(old);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, 7);
  EXPECT_EQ(captured.str().rfind("number store unusable: Is a directory (os error 21); kept as ", 0), 0u);
  EXPECT_EQ(temp_.names().size(), 2u);
}

TEST_F(StoreFileTest, LoadRemovesOnlyTheStoresOwnTemporaryFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: Wine makes no symbolic links";
#endif
  write_all(dir_ / "n.txt", "n=3");
  // Only regular files named n.txt.tmp-<digits>-<digits> are the store's temporaries. Each name in
  // kept differs by prefix, an empty or non-digit part, an extra suffix or an extra segment.
  const std::vector<std::string> stale = {"n.txt.tmp-1700000000000-0", "n.txt.tmp-1-25"};
  const std::vector<std::string> kept = {
      "n.txt.tmp-",          "n.txt.tmp-12",        "n.txt.tmp-12-",    "n.txt.tmp-12-3x", "n.txt.tmp--3",
      "n.txt.tmp-a-1",       "n.txt.tmp-1-2.json",  "n.txt.invalid-12", "m.txt.tmp-1-2",   "xn.txt.tmp-1-2",
      "n.txt.tmp-1-2-3",     "n.txtx.tmp-1-2",
  };
  for (const auto& name : stale) write_all(dir_ / name, "partial");
  for (const auto& name : kept) write_all(dir_ / name, "other");
  // Only regular files are what a save leaves behind.
  fs::create_directories(dir_ / "n.txt.tmp-5-6" / "inside");
  // A matching symlink points at another file. The later checks show that neither the link nor its
  // target was removed.
  fs::create_symlink(dir_ / "m.txt.tmp-1-2", dir_ / "n.txt.tmp-7-8");

  int saves = 0;
  auto loaded = load_store_file(dir_ / "n.txt", rules(&saves));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, 3);

  std::vector<std::string> expected = kept;
  // The matching directory and symlink survive along with the kept names; only the two stale
  // regular files are removed.
  expected.insert(expected.end(), {"n.txt", "n.txt.tmp-5-6", "n.txt.tmp-7-8"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(temp_.names(), expected);
  EXPECT_EQ(read_all(dir_ / "m.txt.tmp-1-2"), "other");
}


// errno values read the C runtime's texts on every platform; on Windows the
// system category holds the Windows error codes, which read the system's messages.
TEST(IoErrorText, OsErrorText) {
  struct Case {
    int code;
    std::string text;
    IoErrorKind kind;
  };
  // Each errno maps to the C runtime text plus the number, and from_errno pairs that text with a
  // kind. EISDIR has no dedicated kind and becomes other.
  const Case cases[] = {
      {ENOENT, "No such file or directory (os error 2)", IoErrorKind::not_found},
      {EACCES, "Permission denied (os error 13)", IoErrorKind::permission_denied},
      {EEXIST, "File exists (os error 17)", IoErrorKind::already_exists},
      {EISDIR, "Is a directory (os error 21)", IoErrorKind::other},
      {EINVAL, "Invalid argument (os error 22)", IoErrorKind::invalid_input},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os_error_text(c.code), c.text);
    EXPECT_EQ(IoError::from_errno(c.code), (IoError{c.kind, c.text}));
  }
#ifdef _WIN32
  constexpr int access_denied = 5;  // ERROR_ACCESS_DENIED; errno 5 is EIO
  const IoError denied = IoError::from_error_code(std::error_code(access_denied, std::system_category()));
  EXPECT_EQ(denied.kind, IoErrorKind::permission_denied);
  EXPECT_EQ(denied.message, std::system_category().message(access_denied) + " (os error 5)");
  // The same number passed to os_error_text is read as an errno, so it yields the C runtime text,
  // not the Windows message.
  EXPECT_EQ(os_error_text(access_denied), "Input/output error (os error 5)");
#endif
}

TEST_F(StoreFileTest, NonAsciiNamesAreWrittenReadAndKeptAside) {
  // utf8_path builds the path from UTF-8 bytes, so the non-ASCII folder and file names are the
  // same on each platform.
  const fs::path folder = dir_ / testing_support::utf8_path("Pr\xC3\xBC" "fung \xE2\x98\x83 \xE6\x97\xA5\xE6\x9C\xAC");
  const fs::path target = folder / testing_support::utf8_path("\xC3\xA9t\xC3\xA9.json");
  ASSERT_TRUE(write_file_atomic(target, "n=5"));
  EXPECT_EQ(read_file(target).value(), "n=5");
  ::testing::internal::CaptureStderr();
  // set_aside_file moves the target to a new name in the same folder and writes the prefix, reason
  // and new path to stderr as one line.
  auto aside = set_aside_file(target, "store unusable", "not valid");
  const std::string line = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(aside) << aside.error().message;
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(read_all(aside.value()), "n=5");
  EXPECT_EQ(aside.value().parent_path(), folder);
  EXPECT_EQ(line, "store unusable: not valid; kept as " + testing_support::utf8(aside.value()) + "\n");
}

}  // namespace
}  // namespace vontre
