/*
 * Returns the running program's path by reading the /proc/self/exe symlink, or an error with the
 * system's message.
 */
#include "platform/executable_path.h"

#include <system_error>

namespace vontre::platform {

Result<std::filesystem::path> current_executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return err("the executable's path is not available: " + error.message());
  return path;
}

}  // namespace vontre::platform
