/*
 * Loads and saves the grid layout store file inside a temporary directory that the fixture creates
 * fresh for each test. The fixture's load() diverts std::cerr into err_ for one call, so tests can
 * match the exact warning the loader prints. Tests can reassign path_ before calling load() to aim
 * it elsewhere. The cases follow the loader's paths: a missing file gets the default written, and
 * a valid store is returned untouched. A lone layout is migrated into a store, unusable content is
 * renamed aside with a .invalid- suffix before the default replaces it, and a failed write becomes
 * the load error.
 */
#include "grid/grid_store.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "common/temp_files.h"

#include "grid/grid_layout_writer.h"
#include "grid/grid_validation.h"
#include "grid_test_util.h"

namespace vontre {
namespace {

namespace fs = std::filesystem;
using namespace testing_grid;
using testing_files::read_all;
using testing_files::write_all;

class GridStoreFile : public ::testing::Test {
 protected:
  std::vector<std::string> names() const { return temp_.names(); }
  // Loads with standard error captured into err_.
  Result<GridLayoutStore, IoError> load() {
    std::ostringstream captured;
    auto* old = std::cerr.rdbuf(captured.rdbuf());
    auto r = load_grid_layout_store(path_);
    // The old buffer is put back before captured goes out of scope; otherwise std::cerr would keep
    // pointing at a destroyed stream.
    std::cerr.rdbuf(old);
    err_ = captured.str();
    return r;
  }

  testing_files::TempDir temp_;
  // temp_ is declared first, so it is built before this reference and path_ below read its path;
  // reordering the members would read an unbuilt object.
  const fs::path& dir_ = temp_.path();
  fs::path path_ = dir_ / "grid-layout.json";
  std::string err_;
};

// One column times one row needs exactly one button, so this is the smallest layout that
// validates.
const std::string layout_1x1 = R"({"version":1,"columns":1,"rows":1,"buttons":[{"label":"only"}]})";

TEST_F(GridStoreFile, MissingFileWritesTheDefaultAndASecondStartReadsIt) {
  auto first = load();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, default_grid_layout_store());
  EXPECT_EQ(read_all(path_), write_grid_layout_store_pretty(default_grid_layout_store()));
  EXPECT_EQ(err_, "");
  const auto written = fs::last_write_time(path_);
  auto second = load();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  // An unchanged write time shows the second load read the file without rewriting it.
  EXPECT_EQ(fs::last_write_time(path_), written);
  EXPECT_EQ(names(), std::vector<std::string>{"grid-layout.json"});
}

TEST_F(GridStoreFile, ValidStoreIsUsedAsReadAndNotRewritten) {
  // Surrounding newlines and an unknown key do not stop the store from being accepted, and the
  // file keeps its text byte for byte.
  const std::string text = "\n{\"extra\":1,\"version\":1,\"activeLayoutId\":\"main\",\"layouts\":[{\"id\":\"main\","
                           "\"name\":\"M\",\"layout\":" + layout_1x1 + "}]}\n";
  write_all(path_, text);
  auto loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->active_layout_id, "main");
  EXPECT_EQ(read_all(path_), text);
  EXPECT_EQ(err_, "");
}

TEST_F(GridStoreFile, SingleLayoutFilesAreMigrated) {
  for (const std::string& text :
       {layout_1x1,
        // An invalid store object that also holds a valid layout's keys is migrated as a layout.
        std::string(R"({"activeLayoutId":"x","layouts":[],"version":1,"columns":1,"rows":1,"buttons":[{"label":"only"}]})")}) {
    write_all(path_, text);
    auto loaded = load();
    ASSERT_TRUE(loaded) << text;
    // The migrated store is expected to hold the id default from store_of, but under the name
    // Default Layout instead of Name.
    GridLayoutStore expected = store_of(*parse_grid_layout(layout_1x1));
    expected.layouts[0].name = "Default Layout";
    EXPECT_EQ(*loaded, expected);
    EXPECT_EQ(read_all(path_), write_grid_layout_store_pretty(expected));
    EXPECT_EQ(names(), std::vector<std::string>{"grid-layout.json"});
    EXPECT_EQ(err_, "");
  }
}

TEST_F(GridStoreFile, UnusableFilesAreKeptAsideBeforeTheDefaultIsWritten) {
  // The third text fails as a store because activeLayoutId is missing, and it also fails as a
  // layout because 9 columns exceed 8, so it is not migrated and the store's parse error is the
  // reason. The fourth text parses as a store but fails validation, so its reason is the
  // validator's message.
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {"not json", "expected ident at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"version":1,"columns":9,"rows":1,"buttons":[]})", "missing field `activeLayoutId` at line 1 column 47"},
      {R"({"version":1,"activeLayoutId":"zzz","layouts":[{"id":"a","name":"A","layout":)" + layout_1x1 + "}]}",
       "Active layout id must match one saved layout."},
      {"\xEF\xBB\xBF" + layout_1x1, "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty directory, because the size check below counts exactly the
    // store and one kept copy.
    temp_.reset();
    write_all(path_, c.text);
    auto loaded = load();
    ASSERT_TRUE(loaded) << c.text;
    EXPECT_EQ(*loaded, default_grid_layout_store());
    EXPECT_EQ(read_all(path_), write_grid_layout_store_pretty(default_grid_layout_store()));
    auto files = names();
    ASSERT_EQ(files.size(), 2u) << c.text;
    EXPECT_EQ(files[1].rfind("grid-layout.json.invalid-", 0), 0u) << files[1];
    EXPECT_EQ(read_all(dir_ / files[1]), c.text);
    EXPECT_EQ(err_, "grid layout store unusable: " + c.reason + "; kept as " + (dir_ / files[1]).string() + "\n");
  }
}

TEST_F(GridStoreFile, UnreadablePathIsKeptAsideToo) {
  fs::create_directories(path_ / "x");
  auto loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, default_grid_layout_store());
  // The kept name has an unpredictable suffix, so only the message prefix is compared; rfind at
  // position 0 is a starts-with check.
  EXPECT_EQ(err_.rfind("grid layout store unusable: Is a directory (os error 21); kept as ", 0), 0u);
}

TEST_F(GridStoreFile, SaveValidatesCreatesDirectoriesAndReplacesWhole) {
  GridLayoutStore bad = default_grid_layout_store();
  bad.version = 0;
  write_all(path_, "previous");
  auto refused = save_grid_layout_store(path_, bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, IoErrorKind::invalid_input);
  EXPECT_EQ(refused.error().message, "Layout store version must be greater than 0.");
  EXPECT_EQ(read_all(path_), "previous");

  const fs::path nested = dir_ / "a" / "b" / "grid-layout.json";
  auto saved = save_grid_layout_store(nested, default_grid_layout_store());
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, default_grid_layout_store());
  EXPECT_EQ(*parse_grid_layout_store(read_all(nested)), default_grid_layout_store());
  // The new directory holds exactly one entry, so the save leaves no temporary file beside the
  // store.
  EXPECT_EQ(std::distance(fs::directory_iterator(nested.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(GridStoreFile, FailedWriteIsTheLoadError) {
  // The parent of the store path is a file: nothing can be written there.
  write_all(path_, "x");
  // Loading must write the default here, and that failure is returned instead of a default store.
  path_ = dir_ / "grid-layout.json" / "inner.json";
  auto loaded = load();
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().message.find("(os error "), std::string::npos);
}

}  // namespace
}  // namespace vontre
