// Safe mapping of an HTTP request path onto a directory being served: the path
// is percent-decoded once and every segment that could leave the directory or
// name something other than a plain file on any platform is refused.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vontre {

struct ServedPath {
  std::vector<std::string> segments;  // decoded, each a plain file or directory name
  bool names_directory = false;       // empty, or ends with "/"
};

// `encoded_path` is the percent-encoded path of the request (query removed),
// beginning with "/". None when the path is refused.
std::optional<ServedPath> parse_served_path(std::string_view encoded_path);

// True when a decoded segment is safe as a file name on every platform.
bool is_safe_path_segment(std::string_view segment);

// The file to serve for the path under `root`: a regular file, or a
// directory's "index.html", whose real place (links followed) lies inside the
// real root. None when refused, not found or outside.
std::optional<std::filesystem::path> resolve_served_file(const std::filesystem::path& root,
                                                         std::string_view encoded_path);

}  // namespace vontre
