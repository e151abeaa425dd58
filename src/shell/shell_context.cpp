/*
 * Assembles the constant shell context: identity, the one main window, build paths, bundle icons,
 * updater settings from build-time macros, package data, permission data and a default window icon
 * computed at compile time. Also holds strict semantic-version parsing, printing and precedence
 * comparison. Its helpers check dot-separated identifiers and compare pre-release fields.
 */
#include "shell/shell_context.h"

#include <algorithm>
#include <charconv>

#ifndef VONTRE_UPDATE_ENDPOINT
#define VONTRE_UPDATE_ENDPOINT ""
#endif
#ifndef VONTRE_UPDATE_PUBKEY
#define VONTRE_UPDATE_PUBKEY ""
#endif

namespace vontre::shell {
namespace {

constexpr std::uint32_t icon_size = 32;

// A white "V" on a solid blue square (24, 103, 216), fully opaque.
constexpr std::array<std::uint8_t, icon_size * icon_size * 4> make_default_icon() {
  std::array<std::uint8_t, icon_size * icon_size * 4> pixels{};
  for (std::uint32_t y = 0; y < icon_size; ++y) {
    for (std::uint32_t x = 0; x < icon_size; ++x) {
      bool letter = false;
      // Rows 7 to 24 hold the letter, and step moves both strokes inwards by integer division. y =
      // 7 gives x 7-9 and 22-24; y = 15 gives step 3, so x 10-12 and 19-21. y = 24 gives step 8,
      // so x 15-17 and 14-16 overlap into one 4-pixel tip.
      if (y >= 7 && y <= 24) {
        // Two strokes, 3 pixels wide, meeting at the bottom centre.
        const int step = static_cast<int>(y - 7) * 8 / 17;  // 0..8 inwards
        const int left = 7 + step;
        const int right = 24 - step;
        const int xi = static_cast<int>(x);
        letter = (xi >= left && xi < left + 3) || (xi > right - 3 && xi <= right);
      }
      // Pixels are row-major RGBA, four bytes each.
      const std::size_t at = (y * icon_size + x) * 4;
      pixels[at + 0] = letter ? 255 : 24;
      pixels[at + 1] = letter ? 255 : 103;
      pixels[at + 2] = letter ? 255 : 216;
      pixels[at + 3] = 255;
    }
  }
  return pixels;
}

// Built at compile time and stored for the whole program, so the icon span that the context keeps
// into it stays valid.
constexpr auto default_icon_pixels = make_default_icon();

// Rejects empty text, leading zeros such as "01" (but not "0"), signs, trailing characters and
// values too large for 64 bits.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

bool valid_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  std::size_t start = 0;
  // The loop runs while start <= size, so a trailing dot yields one more, empty part. Thus "1."
  // fails, as do "a..b" and any character outside letters, digits and '-'.
  while (start <= text.size()) {
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view part = text.substr(start, dot - start);
    if (part.empty()) return false;
    bool digits = true;
    for (char c : part) {
      const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) return false;
      digits = digits && c >= '0' && c <= '9';
    }
    // Only pre-release numeric parts forbid leading zeros; build metadata allows "007".
    if (numeric_rule && digits && part.size() > 1 && part[0] == '0') return false;
    start = dot + 1;
  }
  return true;
}

// Unlike valid_identifiers, it keeps empty parts and never fails; "a.b" gives ["a", "b"].
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Pre-release precedence: a release ranks above any pre-release of it.
int compare_pre(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  const auto pa = split_dots(a), pb = split_dots(b);
  // Two numeric fields compare as numbers; a numeric field ranks below an alphanumeric one; two
  // alphanumeric fields compare by bytes. So "alpha.1" < "alpha.beta" and "rc.2" < "rc.10".
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    std::uint64_t na = 0, nb = 0;
    const bool da = parse_number(pa[i], na), db = parse_number(pb[i], nb);
    int c = 0;
    if (da && db) c = na < nb ? -1 : (na > nb ? 1 : 0);
    else if (da != db) c = da ? -1 : 1;
    else c = pa[i] < pb[i] ? -1 : (pa[i] > pb[i] ? 1 : 0);
    if (c != 0) return c;
  }
  // When all shared fields are equal, the longer list ranks higher, e.g. "alpha" < "alpha.1".
  return pa.size() == pb.size() ? 0 : (pa.size() < pb.size() ? -1 : 1);
}

WindowConfig main_window() {
  WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.title = "Vontre";
  window.width = 1120;
  window.height = 820;
  window.min_width = 900;
  window.min_height = 680;
  return window;
}

}  // namespace

std::string SemanticVersion::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  SemanticVersion v;
  // The build part is split off first, at the first '+', then the pre-release at the first '-'. So
  // "1.0.0-rc-1+a-b" gives pre "rc-1" and build "a-b".
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view part = text.substr(0, dot);
    if (!parse_number(part, *parts[i])) return std::nullopt;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return v;
}

int SemanticVersion::compare(const SemanticVersion& other) const {
  if (major != other.major) return major < other.major ? -1 : 1;
  if (minor != other.minor) return minor < other.minor ? -1 : 1;
  if (patch != other.patch) return patch < other.patch ? -1 : 1;
  return compare_pre(pre, other.pre);
}

nlohmann::ordered_json updater_plugin_settings() {
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();
  settings["active"] = true;
  settings["dialog"] = true;
  settings["endpoints"] = nlohmann::ordered_json::array();
  // The endpoint list stays empty unless the macro holds text, and read_updater_config refuses an
  // empty list.
  if (std::string_view(VONTRE_UPDATE_ENDPOINT).size() > 0) settings["endpoints"].push_back(VONTRE_UPDATE_ENDPOINT);
  settings["pubkey"] = VONTRE_UPDATE_PUBKEY;
  return settings;
}

ShellContext build_app_context(EmbeddedWebAssets assets) {
  ShellContext context;
  context.identity = {"Vontre", "1.0.9", "com.vontre.desktop"};
  context.windows = {main_window()};
  context.build = {"http://localhost:1420/", "../dist"};
  context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                          "icons/icon.ico"};
  context.plugins = nlohmann::ordered_json::object();
  context.plugins["updater"] = updater_plugin_settings();
  context.assets = assets;
  // Parsing this literal succeeds, which the unchecked dereference depends on.
  context.package = {"Vontre", *SemanticVersion::parse("1.0.9"), "Vontre", "Vontre desktop app with LAN server",
                     "vontre_desktop"};
  // Order matters: the access policy is built from the manifests, and the authority from both.
  context.manifests = build_plugin_manifests();
  context.access_policy = build_access_policy(context.manifests);
  context.authority = PermissionAuthority(context.manifests, context.access_policy);
  context.default_window_icon = {icon_size, icon_size, default_icon_pixels};
  return context;
}

ShellContext context_thread_body(EmbeddedWebAssets assets) { return build_app_context(assets); }

}  // namespace vontre::shell
