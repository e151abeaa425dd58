/*
 * Finds the running program's full executable path with GetModuleFileNameW. The buffer starts at
 * MAX_PATH and doubles until the returned length is below its size, meaning nothing was truncated.
 */
#include "platform/executable_path.h"

#include <string>

#include "platform/windows/win.h"

namespace vontre::platform {

Result<std::filesystem::path> current_executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return err(std::string("the executable's path is not available"));
    if (n < buffer.size()) return std::filesystem::path(buffer.substr(0, n));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace vontre::platform
