// The data-URL upload. The input is "<file name>\n<folder>\n<data URL>", or
// "<file name>\n<data URL>" for an upload without a folder. An accepted upload
// is one regular file below the media root, of the decoded size; a refused one
// leaves no file; nothing is ever written outside the root.
#include "fuzz_check.h"
#include "media/media_upload.h"
#include "scratch_dir.h"

namespace {

using namespace vontre;
namespace fs = std::filesystem;

struct Upload {
  std::string_view file_name;
  std::optional<std::string_view> folder;
  std::string_view data_url;
};

Upload split(std::string_view text) {
  Upload upload;
  const std::size_t first = text.find('\n');
  if (first == std::string_view::npos) {
    upload.data_url = text;
    return upload;
  }
  upload.file_name = text.substr(0, first);
  text.remove_prefix(first + 1);
  const std::size_t second = text.find('\n');
  if (second == std::string_view::npos) {
    upload.data_url = text;
    return upload;
  }
  upload.folder = text.substr(0, second);
  upload.data_url = text.substr(second + 1);
  return upload;
}

bool is_below(const fs::path& path, const fs::path& root) {
  const fs::path relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

// The regular files below root; aborts on anything that is neither a file nor a directory.
std::vector<fs::path> files_below(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    FUZZ_CHECK(entry.is_directory() || entry.is_regular_file());
    FUZZ_CHECK(is_below(fs::canonical(entry.path()), root));
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  static const fs::path base = fs::canonical(fuzz::scratch_dir()) / "upload";
  static const fs::path root = [] {
    fs::create_directories(base / "media");
    return fs::canonical(base / "media");
  }();
  const Upload upload = split(fuzz::as_text(data, size));
  const MediaUploadNaming naming{[] { return std::uint32_t{4242}; }, [] { return std::uint64_t{1700000000000}; }};

  const auto asset = save_media_asset_from_data_url(root, upload.file_name, upload.data_url, upload.folder, naming);
  const std::vector<fs::path> files = files_below(root);
  if (asset) {
    FUZZ_CHECK(files.size() == 1);
    FUZZ_CHECK(files[0] == root / fs::path(asset->id));
    FUZZ_CHECK(asset->size_bytes > 0 && asset->size_bytes <= kMaxMediaUploadBytes);
    FUZZ_CHECK(fs::file_size(files[0]) == asset->size_bytes);
  } else {
    FUZZ_CHECK(files.empty());
  }
  // The root's parent holds the root alone.
  FUZZ_CHECK(std::distance(fs::directory_iterator(base), fs::directory_iterator()) == 1);
  for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
  return 0;
}
