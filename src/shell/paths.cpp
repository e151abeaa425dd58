#include "shell/paths.h"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#endif

namespace vontre::shell {

ShellResult<std::filesystem::path> resolve_app_data_dir(std::string_view identifier) {
#ifdef _WIN32
  PWSTR folder = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder))) {
    CoTaskMemFree(folder);
    return ShellError{"unknown path: the roaming AppData folder is not available"};
  }
  std::filesystem::path base(folder);
  CoTaskMemFree(folder);
  return base / std::filesystem::path(std::u8string(identifier.begin(), identifier.end()));
#else
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return std::filesystem::path(data) / identifier;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return ShellError{"unknown path: neither XDG_DATA_HOME nor HOME is set"};
  return std::filesystem::path(home) / ".local" / "share" / identifier;
#endif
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
