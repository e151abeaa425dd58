// The embedded asset table: generation, lookup by URL path, decompression.
#include "shell/web_assets.h"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vontre::shell {
EmbeddedWebAssets window_test_assets();

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Quality 5, generic mode. size goes in as the buffer capacity and comes back as the bytes
// written, which the resize keeps; the 16 bytes are spare room beyond the encoder's own bound.
std::vector<std::uint8_t> compress(const std::string& text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// Entries must be sorted by key, and each must read back identical to its fixture file. read gives
// no value for an unknown path, or else a result that may hold an error.
TEST(EmbeddedWebAssets, GeneratedTableHoldsEveryFileByUrlPath) {
  const EmbeddedWebAssets assets = window_test_assets();
  const std::filesystem::path root = VONTRE_FIXTURE_DIR;
  const std::pair<const char*, const char*> files[] = {
      {"/assets/page.css", "assets/page.css"}, {"/assets/page.js", "assets/page.js"}, {"/index.html", "index.html"}};
  ASSERT_EQ(assets.size(), std::size(files));
  for (std::size_t i = 0; i < std::size(files); ++i) {
    EXPECT_EQ(assets.entries[i].key, files[i].first);  // sorted by key
    auto content = assets.read(files[i].first);
    ASSERT_TRUE(content.has_value()) << files[i].first;
    ASSERT_TRUE(content->ok()) << content->error();
    EXPECT_EQ(content->value(), read_file(root / files[i].second));
  }
  // Lookup is exact: no index fallback for "/", no match without the leading slash, on a prefix,
  // or with a trailing slash.
  for (const char* missing : {"/", "/index.htm", "index.html", "/assets", "/assets/page.js/", "/zzz"}) {
    EXPECT_FALSE(assets.read(missing).has_value()) << missing;
  }
}

// A 5005-byte text must round-trip. Then the tails are damaged: half the data gives "truncated",
// an extra zero byte gives "trailing bytes", and bytes that are not Brotli give "corrupt" (matched
// as a prefix, since details follow).
TEST(EmbeddedWebAssets, DecompressionRefusesDamagedData) {
  const std::string text(5000, 'v');
  auto packed = compress(text + "ontre");
  auto round = brotli_decompress(packed);
  ASSERT_TRUE(round.ok());
  EXPECT_EQ(round.value(), text + "ontre");

  auto truncated = packed;
  truncated.resize(truncated.size() / 2);
  EXPECT_EQ(brotli_decompress(truncated).error(), "brotli data is truncated");
  auto trailing = packed;
  trailing.push_back(0);
  EXPECT_EQ(brotli_decompress(trailing).error(), "brotli data has trailing bytes");
  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x00};
  EXPECT_TRUE(brotli_decompress(garbage).error().starts_with("brotli data is corrupt")) << brotli_decompress(garbage).error();
}

#ifndef _WIN32
// Linux only: the generator is a program of the build machine.
TEST(EmbeddedWebAssets, MissingBuildOutputGivesAnEmptyTable) {
  // Runs the generator on a dist folder that does not exist; it must still exit with 0 and write a
  // table with no entries.
  const auto out = std::filesystem::temp_directory_path() / ("vontre-empty-assets-" + std::to_string(::getpid()) + ".cpp");
  const std::string command = std::string(VONTRE_EMBED_TOOL) + " /nonexistent/vontre/dist " + out.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string text = read_file(out);
  EXPECT_NE(text.find("EmbeddedWebAssets embedded_web_assets() { return EmbeddedWebAssets{{}}; }"), std::string::npos)
      << text;
  std::filesystem::remove(out);
}
#endif

// The type follows the final extension only: a dot in a directory name, as in "/a.dir/file", does
// not count, and no extension gives the octet-stream default.
TEST(EmbeddedWebAssets, ContentTypesByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},          {"/assets/index-AbC_12-x.js", "text/javascript"},
      {"/assets/index.css", "text/css"},     {"/manifest.webmanifest", "application/manifest+json"},
      {"/icons/icon-256.png", "image/png"},  {"/sw.js", "text/javascript"},
      {"/a.dir/file", "application/octet-stream"}, {"/noext", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for_path(path), type) << path;
}

}  // namespace
}  // namespace vontre::shell
