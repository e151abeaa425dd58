// The application data directory on Linux, under the XDG data home.
#include "platform/app_data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/linux/xdg.h"

namespace vontre::platform {

// Tries XDG_DATA_HOME, then $HOME/.local/share, then the current user's home from the password
// database; each must be an absolute path, so a relative value is ignored and the next source
// tried.
std::optional<std::filesystem::path> xdg_data_home() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return std::filesystem::path(data_home);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".local" / "share";
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r stores the entry's strings in this buffer; a failure, no entry or a non-absolute
  // home gives nothing.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return std::filesystem::path(found->pw_dir) / ".local" / "share";
  return std::nullopt;
}

Result<std::filesystem::path> application_data_dir(const std::string& identifier) {
  auto home = xdg_data_home();
  if (!home) return err("could not find the home directory: neither XDG_DATA_HOME nor HOME is set");
  // The joined path is returned without creating or checking it.
  return *home / identifier;
}

}  // namespace vontre::platform
