/*
 * Checks containment after resolving links: both paths are made canonical, then the root's
 * elements must lead the path's elements.
 */
#include "support/resolved_path.h"

#include <system_error>

namespace vontre {
namespace fs = std::filesystem;

std::optional<fs::path> resolved_path(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return real;
}

bool path_is_within(const fs::path& root, const fs::path& path) {
  auto p = path.begin();
  // Whole elements are compared, so /srv/media does not contain /srv/mediax/a, and a path shorter
  // than the root fails.
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

bool resolves_inside(const fs::path& root, const fs::path& path) {
  const auto real_root = resolved_path(root);
  const auto real = resolved_path(path);
  return real_root && real && path_is_within(*real_root, *real);
}

}  // namespace vontre
