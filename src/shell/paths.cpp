#include "shell/paths.h"

#include "platform/app_data_dir.h"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vontre::shell {

ShellResult<std::filesystem::path> resolve_app_data_dir(std::string_view identifier) {
  auto dir = platform::application_data_dir(std::string(identifier));
  if (!dir) return ShellError{dir.error()};
  return dir.value();
}

ShellResult<std::filesystem::path> current_executable_path() {
#ifdef _WIN32
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return ShellError{"the executable's path is not available"};
    if (n < buffer.size()) return std::filesystem::path(buffer.substr(0, n));
    buffer.resize(buffer.size() * 2);
  }
#else
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return ShellError{"the executable's path is not available: " + error.message()};
  return path;
#endif
}

ShellResult<std::filesystem::path> resolve_resource_dir() {
  auto exe = current_executable_path();
  if (!exe) return ShellError{exe.error()};
  return exe.value().parent_path();
}

}  // namespace vontre::shell
