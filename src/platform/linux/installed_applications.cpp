// Installed applications on Linux: the desktop entries of the XDG data
// directories. A desktop file id (the path below applications/, "/" turned into
// "-") found in an earlier directory shadows the same id in later ones, so a
// user's hidden copy removes a system entry.
#include "platform/installed_applications.h"

#include <cstdlib>
#include <set>
#include <sstream>
#include <string_view>

#include "platform/linux/xdg.h"
#include "support/store_file.h"

namespace vontre::platform {
namespace {

struct DesktopEntry {
  std::string name;
  bool listed = false;  // an application that wants to be shown
};

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

DesktopEntry read_desktop_entry(const std::filesystem::path& file) {
  std::istringstream in(read_file(file).value_or(std::string()));
  DesktopEntry entry;
  bool in_main_group = false, is_application = false, hidden = false;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view text = trim_ascii(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      in_main_group = text == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = trim_ascii(text.substr(0, equals));
    std::string_view value = trim_ascii(text.substr(equals + 1));
    if (key == "Name" && entry.name.empty()) entry.name = value;
    else if (key == "Type") is_application = value == "Application";
    else if ((key == "NoDisplay" || key == "Hidden") && value == "true") hidden = true;
  }
  entry.listed = is_application && !hidden && !entry.name.empty();
  return entry;
}

}  // namespace

std::vector<std::filesystem::path> xdg_application_dirs() {
  std::vector<std::filesystem::path> dirs;
  if (auto home = xdg_data_home()) dirs.push_back(*home / "applications");
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view list = data_dirs != nullptr && *data_dirs != '\0' ? data_dirs : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    auto colon = list.find(':');
    std::string_view dir = list.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') dirs.push_back(std::filesystem::path(dir) / "applications");
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  return dirs;
}

std::vector<std::string> list_installed_application_names() {
  std::vector<std::string> names;
  std::set<std::string> seen_ids;
  for (const auto& dir : xdg_application_dirs()) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(dir, std::filesystem::directory_options::skip_permission_denied,
                                                     ec);
    // Entries of one directory in byte order, so a shadowing decision never depends on readdir order.
    std::set<std::filesystem::path> files;
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it.depth() > 8) it.disable_recursion_pending();
      if (it->path().extension() == ".desktop" && it->is_regular_file(ec)) files.insert(it->path());
    }
    for (const auto& file : files) {
      std::string id = file.lexically_relative(dir).string();
      for (auto& c : id)
        if (c == '/') c = '-';
      if (!seen_ids.insert(id).second) continue;
      auto entry = read_desktop_entry(file);
      if (entry.listed) names.push_back(std::move(entry.name));
    }
  }
  return names;
}

}  // namespace vontre::platform
