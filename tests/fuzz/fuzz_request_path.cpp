// The request path's decoding and its lookup in a served directory. The input
// is the percent-encoded path of a request. Every decoded segment is a safe
// file name, and a file the lookup finds is a regular file inside the root it
// was looked up in, for the web directory and the media directory alike, even
// with files beside the roots whose names start like theirs.
#include <fstream>

#include "fuzz_check.h"
#include "scratch_dir.h"
#include "server/request_path.h"

namespace {

using namespace vontre;
namespace fs = std::filesystem;

void put(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << path.filename().string();
}

struct Roots {
  fs::path web;
  fs::path media;
};

const Roots& roots() {
  static const Roots made = [] {
    const fs::path base = fs::canonical(fuzz::scratch_dir()) / "served";
    for (const char* file : {"web/index.html", "web/app.js", "web/assets/style.css", "web/sub/index.html",
                             "web/sub/page.html", "media/a.png", "media/f/b.png", "media/f/g/c.mp4", "secret.txt",
                             "web-secret/index.html", "mediax/a.png"}) {
      put(base / file);
    }
    fs::create_directories(base / "web" / "empty");
    return Roots{base / "web", base / "media"};
  }();
  return made;
}

bool is_below(const fs::path& path, const fs::path& root) {
  const fs::path relative = path.lexically_relative(root);
  if (relative.empty()) return false;
  for (const auto& part : relative) {
    if (part == ".." || part == ".") return false;
  }
  return true;
}

void check_lookup(const fs::path& root, std::string_view encoded, bool decoded) {
  const auto file = resolve_served_file(root, encoded);
  if (!file) return;
  FUZZ_CHECK(decoded);
  FUZZ_CHECK(fs::is_regular_file(*file));
  FUZZ_CHECK(is_below(*file, root));
  FUZZ_CHECK(is_below(fs::canonical(*file), root));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view encoded = fuzz::as_text(data, size);
  const auto served = parse_served_path(encoded);
  if (served) {
    for (const auto& segment : served->segments) FUZZ_CHECK(is_safe_path_segment(segment));
  }
  check_lookup(roots().web, encoded, served.has_value());
  check_lookup(roots().media, encoded, served.has_value());
  return 0;
}
