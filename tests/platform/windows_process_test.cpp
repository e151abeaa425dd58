// The Windows implementations, run under Wine: child processes through
// CreateProcessW (the command line, both pipes, the exit code, a program under
// a non-ASCII path), the command line split back by CommandLineToArgvW, and the
// application data directory.
#include "platform/app_data_dir.h"
#include "platform/executable_path.h"
#include "platform/process.h"
#include "platform/windows/win.h"  // first of the Windows headers
#include "platform/windows_command_line.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>

#include "common/utf8_path.h"
#include "test_support.h"

namespace vontre::platform {
namespace {

using testing::TempDir;
using testing_support::utf8;
using testing_support::utf8_path;

// The list repeats the quoting cases of the command line tests and adds one non-ASCII UTF-8
// argument. The same list then checks the CommandLineToArgvW round trip, the child's bracketed
// output and its exit code.
const std::vector<std::string> kArguments = {
    "plain", "", "a b", "tab\there", "C:\\my path\\", "say \"hi\"", "a\\\"b", "a\\\\b c", "&|<>^%", "\xC3\xBC \xE2\x98\x83",
};

// Builds the exact bytes the child writes: each argument in brackets on its own line, so {"a b",
// ""} gives "[a b]\n[]\n".
std::string bracketed(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += "[" + a + "]\n";
  return out;
}

// The child program is looked for in the same directory as the running test executable.
std::filesystem::path child_program() {
  return current_executable_path().value().parent_path() / "windows_argv_child.exe";
}

// The program path contains a space, so it must come back whole as the first element. Every
// element after it must equal kArguments, including the empty argument.
TEST(WindowsCommandLine, CommandLineToArgvWSplitsItBackIntoTheArguments) {
  const std::string program = "C:\\Program Files\\Vontre\\app.exe";
  const auto line = build_windows_command_line(program, kArguments);
  ASSERT_TRUE(line);
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(win::to_wide(*line).c_str(), &count);
  ASSERT_NE(argv, nullptr);
  std::vector<std::string> split;
  // CommandLineToArgvW gives wide strings; each is converted back to UTF-8 by its length so it
  // compares directly with the UTF-8 inputs.
  for (int i = 0; i < count; ++i) split.push_back(win::to_utf8(argv[i], std::wcslen(argv[i])));
  // The whole argv array is one block returned by CommandLineToArgvW and is freed once with
  // LocalFree, after every element has been copied out.
  LocalFree(argv);
  ASSERT_FALSE(split.empty());
  EXPECT_EQ(split.front(), program);
  EXPECT_EQ(std::vector<std::string>(split.begin() + 1, split.end()), kArguments);
}

TEST(WindowsProcess, TheChildGetsEachArgumentAndBothStreamsAndItsExitCodeAreCaptured) {
  auto run = run_and_capture(utf8(child_program()), kArguments);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run.value().stdout_bytes, bracketed(kArguments));
  EXPECT_EQ(run.value().stderr_bytes, "err");
  // The child returns count - 1, the number of arguments after its own name, so ten arguments give
  // exit code 10.
  EXPECT_EQ(run.value().exit_code, static_cast<int>(kArguments.size()));
  EXPECT_EQ(run.value().signal, 0);
}

TEST(WindowsProcess, AProgramUnderANonAsciiPathStarts) {
  TempDir dir;
  // The folder name mixes several non-ASCII characters and spaces, so starting the copied child
  // depends on the path being passed as wide characters.
  const auto folder = dir / utf8_path("Pr\xC3\xBC" "fung \xE2\x98\x83 \xE6\x97\xA5\xE6\x9C\xAC");
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(child_program(), folder / "child.exe");
  auto run = run_and_capture(utf8(folder / "child.exe"), {"x"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run.value().stdout_bytes, "[x]\n");
  // Without the extension, as a bare name in a directory.
  auto bare = run_and_capture(utf8(folder / "child"), {});
  ASSERT_TRUE(bare.ok()) << bare.error();
  // Started with no arguments, the child exits with 0.
  EXPECT_EQ(bare.value().exit_code, 0);
  auto started = start_detached(utf8(folder / "child.exe"), {});
  EXPECT_TRUE(started.ok()) << started.error();
}

// The texts are the system's messages for the Windows error codes.
TEST(WindowsProcess, ErrorsNameTheWindowsError) {
  // The expected text is the system message for ERROR_FILE_NOT_FOUND, and the error must be that
  // message followed by " (os error 2)".
  const std::string not_found = std::system_category().message(ERROR_FILE_NOT_FOUND);
  auto captured = run_and_capture("vontre-no-such-program", {"x"});
  ASSERT_FALSE(captured.ok());
  EXPECT_TRUE(captured.error().starts_with(not_found) && captured.error().ends_with(" (os error 2)"))
      << captured.error();
  auto started = start_detached("C:\\vontre\\no\\such\\program.exe", {});
  ASSERT_FALSE(started.ok());
  // A missing bare name and a missing full path must produce the same error text.
  EXPECT_EQ(started.error(), captured.error());
  // An argument with an embedded nul cannot be carried in a command line, so the start fails with
  // this fixed message.
  auto nul = start_detached(utf8(child_program()), {std::string("a\0b", 3)});
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error(), "nul byte found in provided data");
}

TEST(WindowsPaths, DataDirectoryIsTheRoamingAppDataFolderJoinedWithTheIdentifier) {
  const std::string identifier = "com.vontre.t\xC3\xA9st";
  auto dir = application_data_dir(identifier);
  ASSERT_TRUE(dir.ok()) << dir.error();
  // APPDATA is read as wide characters so a non-ASCII profile path compares exactly with the
  // returned directory.
  const wchar_t* appdata = _wgetenv(L"APPDATA");
  ASSERT_NE(appdata, nullptr);
  EXPECT_EQ(dir.value(), std::filesystem::path(appdata) / utf8_path(identifier));

  auto exe = current_executable_path();
  ASSERT_TRUE(exe.ok()) << exe.error();
  // The running test binary is platform_tests.exe, so the executable path can be checked by its
  // file name.
  EXPECT_EQ(exe.value().filename(), "platform_tests.exe");
  EXPECT_TRUE(std::filesystem::is_regular_file(exe.value()));
}

}  // namespace
}  // namespace vontre::platform
