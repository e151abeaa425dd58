// Location of the web user interface's build output for the LAN server, and
// the fixed answer given when none was found.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace vontre {

inline constexpr std::string_view kWebUiUnavailableBody =
    "Vontre web UI is unavailable. Build the frontend and relaunch.";

// The candidate roots in search order: VONTRE_WEB_DIST (when set and valid
// UTF-8), the shell's resource directory and its "dist", the executable's
// directory, its "resources", its parent's "Resources" (when that parent
// exists), and the build-time web directory.
std::vector<std::filesystem::path> web_dist_candidate_roots(
    const std::optional<std::filesystem::path>& shell_resource_dir,
    const std::optional<std::filesystem::path>& executable_path);

// The first candidate that holds "index.html" itself or within two directory
// levels below it; one line on `log` either way.
std::optional<std::filesystem::path> resolve_web_dist_dir_among(
    const std::vector<std::filesystem::path>& candidates, std::ostream& log);

// Searches the candidates of this process (the running executable's own path)
// and writes the line on standard error.
std::optional<std::filesystem::path> resolve_web_dist_dir(
    const std::optional<std::filesystem::path>& shell_resource_dir);

// `directory` or a directory at most `depth` levels below it that holds a
// file "index.html", depth first in listing order.
std::optional<std::filesystem::path> find_index_html_dir(const std::filesystem::path& directory,
                                                         unsigned depth);

// 503 with the fixed plain-text body.
boost::beast::http::response<boost::beast::http::string_body> serve_web_ui_unavailable();

}  // namespace vontre
