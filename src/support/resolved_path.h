// Containment of paths with every link followed: a file served or listed from
// a directory must resolve to a place inside that directory.
#pragma once

#include <filesystem>
#include <optional>

namespace vontre {

// The canonical form of `path` (links followed, must exist), or none.
std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path);

// True when `path` equals `root` or lies below it, compared element by
// element; both are expected in canonical form.
bool path_is_within(const std::filesystem::path& root, const std::filesystem::path& path);

// True when `path`, resolved, lies inside `root`, resolved. False when either
// cannot be resolved.
bool resolves_inside(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace vontre
