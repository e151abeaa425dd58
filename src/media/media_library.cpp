/*
 * Manages a directory tree of media files under a root. Text paths from callers go through
 * normalize_media_folder_path or normalize_media_asset_id, which turn backslashes into slashes and
 * check each segment, before being joined onto the root to create or delete folders and delete
 * files. Listing walks the real directory tree, with WalkChain guarding against link loops and
 * escapes from the root. Each file becomes a MediaAsset whose id is its slash-joined path below
 * the root, and the results are sorted. Every public operation first creates the root if it is
 * missing.
 */
#include "media/media_library.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <set>

#include "support/resolved_path.h"
#include "support/text.h"
#include "support/content_types.h"

namespace vontre {


namespace {

namespace fs = std::filesystem;

bool is_segment_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// Windows device names (CON, PRN, AUX, NUL, COM0-9, LPT0-9), with any extension.
bool is_reserved_device_name(std::string_view segment) {
  // The base is the text before the first dot, upper-cased in ASCII: com1.txt gives COM1 and is
  // reserved, while console gives CONSOLE and is not.
  std::string base(segment.substr(0, segment.find('.')));
  for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  // COM and LPT need exactly one digit after them, so COM10 and COM are allowed.
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '0' &&
         base[3] <= '9';
}

// Splits at "/", trims each segment and checks it; the segments joined by "/".
std::optional<std::string> validate_media_path_segments(std::string_view text) {
  std::string joined;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = text.find('/', start);
    const std::string_view segment =
        trim_white_space(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    // An empty segment rejects doubled, leading or trailing slashes, so a//b and a/ both fail,
    // while a/ b /c is accepted as a/b/c.
    if (segment.empty() || segment == "." || segment == ".." ||
        !std::all_of(segment.begin(), segment.end(), is_segment_char) || is_reserved_device_name(segment)) {
      return std::nullopt;
    }
    // start is past 0 for every segment after the first, so a slash is placed only between
    // segments.
    if (start > 0) joined.push_back('/');
    joined.append(segment);
    if (slash == std::string_view::npos) return joined;
    start = slash + 1;
  }
}

std::string backslashes_to_slashes(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

Status<IoError> ensure_root(const fs::path& root) {
  std::error_code ec;
  // create_directories makes any missing parents and reports no error when the root already
  // exists.
  fs::create_directories(root, ec);
  if (ec) return err(IoError::from_error_code(ec));
  return {};
}

Result<std::string, IoError> relative_media_path(const fs::path& relative) {
  std::string joined;
  for (const fs::path& component : relative) {
    const std::string text = component.string();
    // Each component must be valid UTF-8; components are joined with a forward slash whatever the
    // platform's separator is.
    if (!is_valid_utf8(text)) return err(IoError::invalid_input("Asset path contains invalid unicode."));
    if (!joined.empty()) joined.push_back('/');
    joined += text;
  }
  return joined;
}

// The components of a path, without empty and "." ones.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> out;
  for (const fs::path& c : path) {
    // Dropping empty and dot components makes root/./a and root/a compare alike; a double-dot
    // component is kept and compared literally.
    if (!c.empty() && c != ".") out.push_back(c);
  }
  return out;
}

// The part of `path` below `root` when the root's components begin the path's.
std::optional<fs::path> path_below(const fs::path& root, const fs::path& path) {
  const auto base = components(root);
  const auto full = components(path);
  // The path must have more components than the root, so the root itself yields none; components
  // are compared as written, with no link resolution.
  if (full.size() <= base.size() || !std::equal(base.begin(), base.end(), full.begin())) return std::nullopt;
  fs::path relative;
  for (auto it = full.begin() + static_cast<std::ptrdiff_t>(base.size()); it != full.end(); ++it) relative /= *it;
  return relative;
}

// Text after the last "." of a file name; none without a "." or with only a leading one.
std::optional<std::string_view> file_name_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A name such as .env has no extension, a.tar.gz gives gz, and a trailing dot gives an empty
  // extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::uint64_t modified_ms(fs::file_time_type time) {
  const auto sys = std::chrono::file_clock::to_sys(time);
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(sys.time_since_epoch()).count();
  // Times before the epoch are clamped to 0 because the result is unsigned.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool media_asset_less(const MediaAsset& a, const MediaAsset& b) {
  // Newest first; ties are broken by folder and then by file name, both ascending.
  if (a.modified_ms != b.modified_ms) return a.modified_ms > b.modified_ms;
  if (a.folder_path != b.folder_path) return a.folder_path < b.folder_path;
  return a.file_name < b.file_name;
}

// The real directories on the way from the root to the directory being walked;
// a link back to one of them is not followed again, so every walk ends, and
// nothing whose real place lies outside the real root is entered or listed.
class WalkChain {
 public:
  bool enter(const fs::path& dir) {
    // A directory whose real path cannot be resolved is not entered.
    auto real = resolved_path(dir);
    if (!real) return false;
    // The first directory entered is the real root, and every later one must lie within it.
    if (!chain_.empty() && !path_is_within(chain_.front(), *real)) return false;
    // A real path already on the chain means a link back to an ancestor; refusing it ends the
    // loop.
    if (std::find(chain_.begin(), chain_.end(), *real) != chain_.end()) return false;
    chain_.push_back(std::move(*real));
    return true;
  }
  // Must pair with every successful enter, so the chain always holds the current ancestry.
  void leave() { chain_.pop_back(); }
  // A file found on the walk, checked against the real root.
  bool inside_root(const fs::path& path) const {
    auto real = resolved_path(path);
    return real && !chain_.empty() && path_is_within(chain_.front(), *real);
  }

 private:
  std::vector<fs::path> chain_;
};

template <class OnEntry>
void walk_directory(const fs::path& dir, WalkChain& chain, OnEntry&& on_entry) {
  // A refused directory is skipped silently, and leave is not called for it.
  if (!chain.enter(dir)) return;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (!ec) {
    // An error opening or advancing the listing stops this directory only; entries already handed
    // on are kept.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // Each entry is passed along with a descend callback that recurses with the same chain.
      on_entry(it->path(), [&](const fs::path& sub) { walk_directory(sub, chain, on_entry); });
    }
  }
  chain.leave();
}

void walk_media_assets(const fs::path& root, const fs::path& dir, std::vector<MediaAsset>& out, WalkChain& chain) {
  walk_directory(dir, chain, [&](const fs::path& path, auto&& descend) {
    std::error_code ec;
    // status follows links, so a link to a file is listed as that file when its real place is
    // inside the root; entries whose status fails are skipped.
    const fs::file_status status = fs::status(path, ec);
    if (ec) return;
    if (fs::is_directory(status)) {
      descend(path);
    } else if (fs::is_regular_file(status) && chain.inside_root(path)) {
      // Files whose asset cannot be built, such as those with non-UTF-8 names, are left out
      // without an error.
      if (auto asset = media_asset_from_path(root, path)) out.push_back(std::move(asset.value()));
    }
  });
}

void walk_media_folders(const fs::path& root, const fs::path& dir, std::vector<std::string>& out, WalkChain& chain) {
  walk_directory(dir, chain, [&](const fs::path& path, auto&& descend) {
    std::error_code ec;
    if (!fs::is_directory(path, ec) || !chain.inside_root(path)) return;
    if (const auto relative = path_below(root, path)) {
      // The text is the path as walked below the root, so a folder reached through a link is
      // listed under the link's name.
      if (auto text = relative_media_path(*relative); text && !text.value().empty()) {
        out.push_back(std::move(text.value()));
      }
    }
    descend(path);
  });
}

nlohmann::ordered_json asset_json(const MediaAsset& a) {
  nlohmann::ordered_json j;
  j["id"] = a.id;
  j["fileName"] = a.file_name;
  j["folderPath"] = a.folder_path;
  j["urlPath"] = a.url_path;
  j["mimeType"] = a.mime_type;
  j["sizeBytes"] = a.size_bytes;
  j["modifiedMs"] = a.modified_ms;
  return j;
}

std::string dump(const nlohmann::ordered_json& j) {
  // Compact output (indent -1) with non-ASCII left as is; invalid UTF-8 is replaced rather than
  // throwing.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::optional<std::string> normalize_media_folder_path(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  // A blank folder path means the root and is returned as an empty string, unlike a blank asset
  // id.
  if (trimmed.empty()) return std::string();
  return validate_media_path_segments(backslashes_to_slashes(trimmed));
}

std::optional<std::string> normalize_media_asset_id(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  // A blank id is rejected because it would name the root.
  if (trimmed.empty()) return std::nullopt;
  return validate_media_path_segments(backslashes_to_slashes(trimmed));
}

Result<MediaAsset, IoError> media_asset_from_path(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) return err(IoError::from_error_code(ec));
  std::uint64_t size = 0;
  if (fs::is_regular_file(status)) {
    // The size is read only for regular files; anything else reports 0.
    size = fs::file_size(path, ec);
    if (ec) return err(IoError::from_error_code(ec));
  }
  const fs::file_time_type time = fs::last_write_time(path, ec);
  if (ec) return err(IoError::from_error_code(ec));

  const std::string name = path.filename().string();
  if (!is_valid_utf8(name)) return err(IoError::invalid_input("Asset file name is invalid unicode."));

  const auto relative = path_below(root, path);
  // Happens when the root's components do not begin the path, including when the path is the root
  // itself.
  if (!relative) return err(IoError::invalid_input("Asset path is outside media root."));
  auto id = relative_media_path(*relative);
  if (!id) return id.propagate();

  MediaAsset asset;
  asset.id = std::move(id.value());
  asset.file_name = name;
  if (relative->has_parent_path()) {
    // For a/b/c.png the folder is a/b; a file directly in the root leaves folder_path as
    // constructed.
    if (auto folder = relative_media_path(relative->parent_path())) asset.folder_path = std::move(folder.value());
  }
  const auto extension = file_name_extension(name);
  // A name with no extension passes an empty view to the MIME lookup.
  asset.mime_type = mime_type_for_extension(extension.value_or(std::string_view()));
  asset.modified_ms = modified_ms(time);
  asset.size_bytes = size;
  asset.url_path = "/media/" + asset.id;
  return asset;
}

Result<std::vector<MediaAsset>, IoError> collect_media_assets(const fs::path& root) {
  if (auto made = ensure_root(root); !made) return made.propagate();
  std::vector<MediaAsset> assets;
  WalkChain chain;
  walk_media_assets(root, root, assets, chain);
  // stable_sort keeps walk order for assets that are equal in all three sort keys.
  std::stable_sort(assets.begin(), assets.end(), media_asset_less);
  return assets;
}

Result<std::vector<std::string>, IoError> collect_media_folders(const fs::path& root) {
  if (auto made = ensure_root(root); !made) return made.propagate();
  std::vector<std::string> folders;
  WalkChain chain;
  walk_media_folders(root, root, folders, chain);
  // Sorting first lets unique drop every repeated folder text.
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

Status<IoError> create_media_folder_dir(const fs::path& root, std::string_view folder_path) {
  if (auto made = ensure_root(root); !made) return made.propagate();
  const auto folder = normalize_media_folder_path(folder_path);
  if (!folder) return err(IoError::invalid_input("Folder path is invalid."));
  // Normalisation maps blank text to the root, which cannot be created as a folder.
  if (folder->empty()) return err(IoError::invalid_input("Folder path cannot be empty."));
  std::error_code ec;
  // An existing folder is not an error, so creating the same folder twice succeeds.
  fs::create_directories(root / *folder, ec);
  if (ec) return err(IoError::from_error_code(ec));
  return {};
}

Status<IoError> delete_media_folder_dir(const fs::path& root, std::string_view folder_path) {
  if (auto made = ensure_root(root); !made) return made.propagate();
  const auto folder = normalize_media_folder_path(folder_path);
  if (!folder) return err(IoError::invalid_input("Folder path is invalid."));
  if (folder->empty()) return err(IoError::invalid_input("Root folder cannot be deleted."));
  const fs::path dir = root / *folder;
  std::error_code ec;
  // A missing path, a non-directory, or an error while checking all report not found.
  if (!fs::is_directory(dir, ec)) return err(IoError::not_found("Folder not found."));
  fs::directory_iterator it(dir, ec);
  if (ec) return err(IoError::from_error_code(ec));
  // Only emptiness is checked, so a single entry of any kind blocks the delete.
  if (it != fs::directory_iterator()) {
    return err(IoError::invalid_input("Folder is not empty. Delete or move assets first."));
  }
  // Removes a directory only: a link to one is refused as the system's rmdir would.
  if (fs::is_symlink(fs::symlink_status(dir, ec))) return err(IoError::from_error_code(std::make_error_code(std::errc::not_a_directory)));
  fs::remove(dir, ec);
  if (ec) return err(IoError::from_error_code(ec));
  return {};
}

Status<IoError> delete_media_asset_file(const fs::path& root, std::string_view asset_id) {
  if (auto made = ensure_root(root); !made) return made.propagate();
  const auto id = normalize_media_asset_id(asset_id);
  if (!id) return err(IoError::invalid_input("Invalid asset id."));
  const fs::path path = root / *id;
  std::error_code ec;
  // exists follows links, so a link whose target is missing reports not found, as does any error.
  const bool present = fs::exists(path, ec);
  if (ec || !present) return err(IoError::not_found("Asset not found."));
  // Removes a file (or a link) only: a directory is refused as the system's unlink would.
  if (fs::is_directory(fs::symlink_status(path, ec))) {
    return err(IoError::from_error_code(std::make_error_code(std::errc::is_a_directory)));
  }
  fs::remove(path, ec);
  if (ec) return err(IoError::from_error_code(ec));
  return {};
}

std::string serialize_media_asset(const MediaAsset& asset) { return dump(asset_json(asset)); }

// Assets keep the given order in the array, each with keys in the fixed order of asset_json.
std::string serialize_media_assets(const std::vector<MediaAsset>& assets) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const MediaAsset& a : assets) list.push_back(asset_json(a));
  return dump(list);
}

}  // namespace vontre
