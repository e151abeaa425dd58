#include "automation/executor.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "automation/fifo_reader.h"
#endif

#include "common/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vontre {
namespace {

namespace fs = std::filesystem;
using namespace grid_action;

// A controller that applies set and adjust to a level in memory, or fails.
class TestBrightness final : public BrightnessController {
 public:
  // The start value is 50, and cases sharing one instance see each other's changes.
  unsigned level = 50;
  // Added only when reading, so a test can tell whether a caller reports the read-back level or
  // the requested one.
  int reported_offset = 0;
  // When set, every override returns this error before touching level.
  std::optional<BrightnessError> failure;

  BrightnessResult<std::uint8_t> get_brightness() override { return read(); }
  BrightnessResult<std::uint8_t> set_brightness(std::uint8_t value) override {
    if (failure) return err(*failure);
    level = value;
    return read();
  }
  BrightnessResult<std::uint8_t> adjust_brightness(std::int16_t delta) override {
    if (failure) return err(*failure);
    // The sum is taken in int so the int16 extremes cannot wrap; for example 70+32767 clamps to
    // 100 and 100-32768 clamps to 0.
    level = static_cast<unsigned>(std::clamp(static_cast<int>(level) + delta, 0, 100));
    return read();
  }

 private:
  BrightnessResult<std::uint8_t> read() {
    if (failure) return err(*failure);
    return static_cast<std::uint8_t>(static_cast<int>(level) + reported_offset);
  }
};

TEST(ExecuteGridAction, TextsPerKind) {
  TestBrightness brightness;
  struct Case {
    GridAction action;
    std::string message;  // or the error
    bool ok;
    std::optional<std::uint8_t> level;
  };
  // All cases share one controller, so order matters: the set to 40 leaves level at 40, the adjust
  // by 30 then gives 70, and the two extremes give 100 and 0. The last four kinds are refused with
  // a message saying they must be expanded first.
  const std::vector<Case> cases = {
      {None{}, "No action is assigned.", true, std::nullopt},
      {BrightnessSet{40}, "Brightness set to 40%.", true, 40},
      {BrightnessAdjust{30}, "Brightness adjusted to 70%.", true, 70},
      {BrightnessAdjust{32767}, "Brightness adjusted to 100%.", true, 100},
      {BrightnessAdjust{-32768}, "Brightness adjusted to 0%.", true, 0},
      {SetVariable{"A", "b"}, "Set variable actions must be expanded before execution.", false, std::nullopt},
      {RunScript{"s"}, "Script actions must be expanded before execution.", false, std::nullopt},
      {MultiAction{}, "Multi actions must be expanded before execution.", false, std::nullopt},
      {MultiActionSwitch{}, "Multi actions must be expanded before execution.", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto outcome = execute_grid_action(c.action, brightness);
    ASSERT_EQ(outcome.ok(), c.ok) << c.message;
    // On success the message is compared, and on failure the error string itself.
    EXPECT_EQ(c.ok ? outcome.value().message : outcome.error(), c.message);
    if (c.ok) {
      EXPECT_EQ(outcome.value().brightness_level, c.level) << c.message;
    }
  }
  // With reads one low, the message shows 39 for a set of 40, so the text comes from the level
  // read back.
  brightness.reported_offset = -1;
  EXPECT_EQ(execute_grid_action(BrightnessSet{40}, brightness).value().message, "Brightness set to 39%.");
}

// Each error kind turns into the same text that BrightnessError::text() gives, through both the
// set and the adjust paths.
TEST(ExecuteGridAction, BrightnessErrorTexts) {
  TestBrightness brightness;
  const std::vector<std::pair<BrightnessError, std::string>> cases = {
      {{BrightnessErrorKind::Unsupported, {}}, "brightness control is unsupported on this device"},
      {{BrightnessErrorKind::PermissionDenied, {}}, "brightness control permission denied"},
      {{BrightnessErrorKind::Backend, "bus timeout"}, "brightness backend error: bus timeout"},
  };
  for (const auto& [failure, text] : cases) {
    brightness.failure = failure;
    EXPECT_EQ(execute_grid_action(BrightnessSet{1}, brightness).error(), text);
    EXPECT_EQ(execute_grid_action(BrightnessAdjust{1}, brightness).error(), text);
  }
}

#ifndef _WIN32
// Linux only: shell scripts and a FIFO stand in for the programs.

// A directory on PATH holding a fake `xdg-open` and a launchable program; each
// writes its arguments, one per line, to a FIFO the test reads with a timeout.
class ProcessRig : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps concurrent test processes apart, and remove_all clears any
    // leftover directory of the same name.
    dir_ = fs::temp_directory_path() / ("vontre-exec-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fifo_ = dir_ / "args";
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    for (const char* name : {"xdg-open", "fake-app"}) {
      const fs::path tool = dir_ / name;
      // The script prints $0 and then each argument on its own line; $0 holds the path the program
      // was found at, which is why the expected output starts with dir_ plus the tool name.
      std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << fifo_.string() << "'\n";
      // owner_all includes execute permission, without which the PATH lookup could not run the
      // script.
      fs::permissions(tool, fs::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    // An unset PATH is saved as an empty string, so TearDown always has a value to restore.
    saved_path_ = path ? path : "";
    ::setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
    // A read-only open of a FIFO blocks until a writer appears, and O_NONBLOCK avoids that. Having
    // the read end open before the action runs also lets the child's write-side open go ahead.
    fd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    if (fd_ >= 0) ::close(fd_);
    fs::remove_all(dir_);
  }
  // Collects whatever the child wrote, ending when the writer closes or nothing arrives for ten
  // seconds.
  std::string received() { return read_fifo_until_closed(fd_); }

  fs::path dir_;
  fs::path fifo_;
  std::string saved_path_;
  int fd_ = -1;
};

TEST_F(ProcessRig, OpenUrlPassesTheWholeUrlAsOneArgument) {
  TestBrightness brightness;
  // The URL carries shell substitution syntax. The expected output shows it reaching xdg-open as
  // one argument with the outer spaces trimmed. The final check shows the embedded command never
  // ran, since it would have created a file named pwned in the working directory.
  const std::string url = "https://example.com/a?x=1&y=$(touch pwned)&z=`id`";
  auto outcome = execute_grid_action(OpenUrl{"  " + url + " "}, brightness);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  // The message keeps the untrimmed URL, while the argument passed on is trimmed.
  EXPECT_EQ(outcome.value().message, "Opened URL:   " + url + " ");
  EXPECT_EQ(received(), (dir_ / "xdg-open").string() + "\n" + url + "\n");
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(ProcessRig, LaunchAppPassesEachArgument) {
  TestBrightness brightness;
  // An argument with a space, an empty one and an unexpanded $HOME each arrive verbatim as their
  // own line; the empty one appears as a blank line.
  auto outcome = execute_grid_action(LaunchApp{"fake-app", {"a b", "", "$HOME"}}, brightness);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome.value().message, "Launched app: fake-app");
  EXPECT_EQ(received(), (dir_ / "fake-app").string() + "\na b\n\n$HOME\n");

  auto missing = execute_grid_action(LaunchApp{"vontre-no-such-program", {}}, brightness);
  ASSERT_FALSE(missing.ok());
  // A launch failure carries the system error text and number in the message.
  EXPECT_EQ(missing.error(), "Could not launch 'vontre-no-such-program': No such file or directory (os error 2)");
}

#endif

// The fixture never creates the steps subdirectory itself.
class StoreSteps : public ::testing::Test {
 protected:
  testing_support::TempDir tmp_;
  fs::path dir_ = tmp_ / "steps";
  fs::path path_ = dir_ / "variables.json";
};

TEST_F(StoreSteps, SetVariableStoresNormalisedNameAndSaves) {
  SharedUserVariables variables(UserVariableMap{{"KEEP", "1"}});
  // The name is trimmed and uppercased, while the value keeps its surrounding spaces.
  auto result = execute_set_variable_action(variables, path_, "  my_var ", " v ");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "Variable MY_VAR set.");
  EXPECT_EQ(variables.read(), (UserVariableMap{{"KEEP", "1"}, {"MY_VAR", " v "}}));
  // The saved file holds exactly the in-memory map.
  EXPECT_EQ(load_variable_store(path_).value(), variables.read());

  fs::remove(path_);
  // A dash is refused before any save, so the removed file stays absent.
  auto refused = execute_set_variable_action(variables, path_, "my-var", "x");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Variable name must use only uppercase A-Z, digits, and underscores.");
  EXPECT_FALSE(fs::exists(path_)) << "a refused name writes nothing";

  // A save that fails (the parent path is a file) leaves the shared map unchanged.
  fs::create_directories(dir_);
  std::ofstream(dir_ / "file") << "x";
  // The save fails because the parent path is a regular file. B is still missing from the map, so
  // the map takes the new value only after the save succeeds.
  auto unsaved = execute_set_variable_action(variables, dir_ / "file" / "variables.json", "B", "x");
  EXPECT_FALSE(unsaved.ok());
  EXPECT_EQ(variables.read().count("B"), 0u);
}

// Two threads write disjoint names, P0 to P39 and D0 to D39, to the same map and file.
TEST_F(StoreSteps, PressStepAndDesktopWriterLoseNoChange) {
  SharedUserVariables variables;
  constexpr int kPerWriter = 40;
  std::thread press([&] {
    for (int i = 0; i < kPerWriter; ++i) {
      std::string name("P");
      name.append(std::to_string(i));
      ASSERT_TRUE(execute_set_variable_action(variables, path_, name, "press").ok());
    }
  });
  std::thread desktop([&] {
    for (int i = 0; i < kPerWriter; ++i) {
      std::string name("D");
      name.append(std::to_string(i));
      // update hands the callback a copy and returns its result. Saving inside the callback ties
      // each file write to the map change it belongs to.
      auto result = variables.update([&](UserVariableMap copy) -> Result<UserVariableMap> {
        auto changed = upsert_variable_in_store(std::move(copy), name, "desktop", std::nullopt);
        if (!changed.ok()) return changed;
        return save_variable_store(path_, changed.value());
      });
      ASSERT_TRUE(result.ok());
    }
  });
  press.join();
  desktop.join();
  // 80 entries means no write overwrote another.
  EXPECT_EQ(variables.read().size(), 2u * kPerWriter);
  EXPECT_EQ(load_variable_store(path_).value(), variables.read()) << "the last save holds every change";
}

TEST_F(StoreSteps, RunScriptFindsTheTrimmedId) {
  // The first stored id keeps its surrounding spaces.
  SharedUserScripts scripts(UserScriptsStore{1, {{" padded ", "P", UserScriptLanguage::bash, "true", 0, 0},
                                                 {"s1", "Runner", UserScriptLanguage::bash, "true", 0, 0}}});
  // The requested id is trimmed before lookup, so " s1 " finds s1. Stored ids are compared as
  // stored, so "padded" misses " padded ", and a blank request matches nothing.
  EXPECT_EQ(execute_run_script_action(scripts, " s1 ").value(), "Started script: Runner");
  EXPECT_EQ(execute_run_script_action(scripts, "padded").error(),
            "Selected script is missing. Re-link this button action.");
  EXPECT_EQ(execute_run_script_action(scripts, " ").error(), "Selected script is missing. Re-link this button action.");
}

}  // namespace
}  // namespace vontre
