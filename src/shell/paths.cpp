/*
 * Wraps the platform lookups of the per-user data directory and the executable path in
 * ShellResult, carrying the platform's error text over unchanged. The resource directory is the
 * executable's parent, so /opt/app/bin/prog gives /opt/app/bin.
 */
#include "shell/paths.h"

#include "platform/app_data_dir.h"
#include "platform/executable_path.h"


namespace vontre::shell {

ShellResult<std::filesystem::path> resolve_app_data_dir(std::string_view identifier) {
  auto dir = platform::application_data_dir(std::string(identifier));
  if (!dir) return ShellError{dir.error()};
  return dir.value();
}

ShellResult<std::filesystem::path> current_executable_path() {
  auto path = platform::current_executable_path();
  if (!path) return ShellError{path.error()};
  return path.value();
}

ShellResult<std::filesystem::path> resolve_resource_dir() {
  auto exe = current_executable_path();
  if (!exe) return ShellError{exe.error()};
  return exe.value().parent_path();
}

}  // namespace vontre::shell
