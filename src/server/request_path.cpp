#include "server/request_path.h"

#include <array>
#include <system_error>

#include <boost/url/pct_string_view.hpp>

#include "support/resolved_path.h"
#include "support/text.h"

namespace vontre {
namespace fs = std::filesystem;

namespace {

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also with the superscript digits Windows
// accepts) and the console names, with or without an extension.
bool is_windows_device_name(std::string_view segment) {
  std::string_view stem = segment.substr(0, segment.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::string upper = ascii_upper(stem);
  static constexpr std::array<std::string_view, 6> kPlain{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (auto name : kPlain) {
    if (upper == name) return true;
  }
  if (upper.size() >= 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0)) {
    const std::string_view digit = std::string_view(upper).substr(3);
    if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
    if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") return true;
  }
  return false;
}

}  // namespace

bool is_safe_path_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  if (!is_valid_utf8(segment)) return false;
  for (unsigned char c : segment) {
    // Control characters (NUL included), separators, drive and stream syntax,
    // and the characters Windows refuses or treats as wildcards.
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
      case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return false;
      default:
        break;
    }
  }
  // Windows drops trailing dots and spaces, so "index.html." would name
  // another file than the one checked here.
  if (segment.back() == '.' || segment.back() == ' ') return false;
  return !is_windows_device_name(segment);
}

std::optional<ServedPath> parse_served_path(std::string_view encoded_path) {
  if (encoded_path.empty() || encoded_path.front() != '/') return std::nullopt;
  auto checked = boost::urls::make_pct_string_view(encoded_path);
  if (!checked) return std::nullopt;
  const std::string decoded = checked->decode();
  if (decoded.empty() || decoded.front() != '/') return std::nullopt;

  ServedPath result;
  std::string_view rest = std::string_view(decoded).substr(1);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (!is_safe_path_segment(segment)) return std::nullopt;
    result.segments.emplace_back(segment);
    if (slash == std::string_view::npos) {
      rest = {};
    } else {
      rest.remove_prefix(slash + 1);
      if (rest.empty()) result.names_directory = true;
    }
  }
  if (result.segments.empty()) result.names_directory = true;
  return result;
}

std::optional<fs::path> resolve_served_file(const fs::path& root, std::string_view encoded_path) {
  const auto served = parse_served_path(encoded_path);
  if (!served) return std::nullopt;
  fs::path path = root;
  for (const auto& segment : served->segments) {
    path /= fs::path(std::u8string(segment.begin(), segment.end()));
  }
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    path /= "index.html";
  } else if (served->names_directory) {
    return std::nullopt;
  }
  // A link may lead anywhere: only what really lies inside the root is served.
  if (fs::is_regular_file(path, ec) && resolves_inside(root, path)) return path;
  return std::nullopt;
}

}  // namespace vontre
