/*
 * Collects the places where the web UI's build output may live, in a fixed order, then searches
 * each one for an "index.html", either in the place itself or up to two directory levels below it.
 * The search writes one line to a log: the folder it found, or every root it tried. The anonymous
 * helpers make filesystem and platform failures count as "not here" instead of throwing. The 503
 * answer is built separately and is meant for when the search finds nothing.
 */
#include "server/web_dist.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>

#include "platform/executable_path.h"
#include "support/text.h"

#ifndef VONTRE_BUILD_WEB_DIST_DIR
// The fallback is relative, so it resolves against the process's working directory, not the
// executable's.
#define VONTRE_BUILD_WEB_DIST_DIR "web/dist"
#endif

namespace vontre {
namespace fs = std::filesystem;
namespace http = boost::beast::http;

namespace {

bool is_file(const fs::path& path) {
  // The error_code overload makes a missing or unreadable path give false instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<fs::path> executable_path() {
  auto path = platform::current_executable_path();
  // If the platform cannot report the executable's path, only the executable-based roots are
  // dropped from the search.
  if (!path) return std::nullopt;
  return path.value();
}

}  // namespace

std::vector<fs::path> web_dist_candidate_roots(const std::optional<fs::path>& shell_resource_dir,
                                               const std::optional<fs::path>& executable_path) {
  std::vector<fs::path> roots;
  // The variable goes first, so a valid value is searched before every other root.
  if (const char* value = std::getenv("VONTRE_WEB_DIST"); value != nullptr && is_valid_utf8(value)) {
    roots.emplace_back(value);
  }
  if (shell_resource_dir) {
    roots.push_back(*shell_resource_dir);
    roots.push_back(*shell_resource_dir / "dist");
  }
  if (executable_path && executable_path->has_parent_path()) {
    const fs::path exe_dir = executable_path->parent_path();
    roots.push_back(exe_dir);
    roots.push_back(exe_dir / "resources");
    std::error_code ec;
    // For example, an executable at a/b/run gives a/b, a/b/resources, and a/Resources only when a
    // exists.
    if (exe_dir.has_parent_path() && fs::exists(exe_dir.parent_path(), ec)) {
      roots.push_back(exe_dir.parent_path() / "Resources");
    }
  }
  roots.push_back(fs::path(VONTRE_BUILD_WEB_DIST_DIR));
  return roots;
}

std::optional<fs::path> find_index_html_dir(const fs::path& directory, unsigned depth) {
  // The directory itself is checked before it is listed, so a shallow match always wins over a
  // deeper one.
  if (is_file(directory / "index.html")) return directory;
  if (depth == 0) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return std::nullopt;
  // Using increment(ec) instead of ++ keeps a listing error from throwing; any such error abandons
  // this whole directory, not just the one entry.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    std::error_code entry_ec;
    // Entries whose type cannot be read are skipped, as are files.
    if (!it->is_directory(entry_ec) || entry_ec) continue;
    // The first match in listing order ends the search; with depth 2, candidate/a/b/index.html is
    // found but candidate/a/b/c/index.html is not.
    if (auto found = find_index_html_dir(it->path(), depth - 1)) return found;
  }
  return std::nullopt;
}

std::optional<fs::path> resolve_web_dist_dir_among(const std::vector<fs::path>& candidates,
                                                   std::ostream& log) {
  for (const auto& candidate : candidates) {
    std::error_code ec;
    (void)fs::status(candidate, ec);
    // A candidate whose status reports an error is passed over without being searched.
    if (ec) continue;
    std::optional<fs::path> found;
    if (is_file(candidate / "index.html")) {
      found = candidate;
    } else {
      found = find_index_html_dir(candidate, 2);
    }
    if (found) {
      log << "vontre frontend dir resolved: " << found->string() << "\n";
      return found;
    }
  }
  // The failure line lists every candidate in search order, separated by commas.
  std::string tried;
  for (const auto& candidate : candidates) {
    if (!tried.empty()) tried += ", ";
    tried += candidate.string();
  }
  log << "vontre frontend dir not found. attempted roots: [" << tried << "]\n";
  return std::nullopt;
}

std::optional<fs::path> resolve_web_dist_dir(const std::optional<fs::path>& shell_resource_dir) {
  return resolve_web_dist_dir_among(web_dist_candidate_roots(shell_resource_dir, executable_path()),
                                    std::cerr);
}

http::response<http::string_body> serve_web_ui_unavailable() {
  // 11 is Beast's encoding of HTTP/1.1.
  http::response<http::string_body> response{http::status::service_unavailable, 11};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = std::string(kWebUiUnavailableBody);
  // Sets Content-Length from the fixed body.
  response.prepare_payload();
  return response;
}

}  // namespace vontre
