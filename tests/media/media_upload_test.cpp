/*
 * Tests saving an upload sent as a base64 data URL. The payload is checked and decoded, the file
 * name is sanitized and joined with the clock's millisecond time and a random number, and the file
 * is written under the media root or a folder in it. Naming replaces the clock and random source
 * with a fixed time and a scripted list, so stored names are predictable. Refusals of input carry
 * the invalid_input kind, while write failures carry the system's message.
 */
#include "media/media_upload.h"

#include <gtest/gtest.h>
#include <sodium.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <deque>
#include <fstream>
#include <sstream>

#include "common/temp_dir.h"

namespace vontre {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

std::string base64(std::string_view bytes) {
  // Uses the standard alphabet with = padding, the form the uploads expect.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Fixed clock and a scripted sequence of random numbers.
struct Naming {
  std::deque<std::uint32_t> numbers{1234};
  MediaUploadNaming get() {
    // Hands out the front number and drops it only while another remains, so the last one repeats:
    // {1234, 5678} yields 1234, 5678, 5678 and so on. The lambda holds this, so the Naming must
    // outlive the naming it returns.
    return {[this] {
              const std::uint32_t n = numbers.front();
              if (numbers.size() > 1) numbers.pop_front();
              return n;
            },
            [] { return std::uint64_t{1700000000000}; }};
  }
};

struct Upload : ::testing::Test {
  TempDir dir;
  fs::path root = dir / "media-assets";
  Naming naming;
  const std::string png = "data:image/png;base64," + base64("\x89PNG data");

  // Each call takes a fresh naming, but all of them share the fixture's numbers list.
  Result<MediaAsset, IoError> upload(std::string_view name, std::string_view url,
                                 std::optional<std::string_view> folder = std::nullopt) {
    return save_media_asset_from_data_url(root, name, url, folder, naming.get());
  }
};

TEST_F(Upload, Refusals) {
  struct Case {
    std::string file_name;
    std::string data_url;
    std::optional<std::string> folder;
    std::string text;
  };
  const std::string ok = base64("abc");
  const Case cases[] = {
      {"a.png", "DATA:image/png;base64," + ok, {}, "Invalid data URL payload."},
      {"a.png", " data:image/png;base64," + ok, {}, "Invalid data URL payload."},
      {"a.png", "data", {}, "Invalid data URL payload."},
      {"a.png", "data:image/png;base64", {}, "Data URL payload is malformed."},
      {"a.png", "data:image/png;BASE64," + ok, {}, "Only base64 data URLs are supported."},
      {"a.png", "data:image/png," + ok, {}, "Only base64 data URLs are supported."},
      {"a.txt", "data:text/plain;base64,not base64!", {}, "Data URL is not valid base64."},
      {"a.png", "data:image/png;base64,YWJj\nZGVm", {}, "Data URL is not valid base64."},
      {"a.png", "data:image/png;base64,YWJjZG", {}, "Data URL is not valid base64."},
      {"a.png", "data:image/png;base64,QR==", {}, "Data URL is not valid base64."},  // leftover bits set
      {"a.png", "data:image/png;base64,YWI=", {}, ""},                               // (control: valid)
      {"a.png", "data:image/png;base64,YW=j", {}, "Data URL is not valid base64."},
      {"a.png", "data:image/png;base64,Y===", {}, "Data URL is not valid base64."},
      {"a.png", "data:image/png;base64,YWJj-_==", {}, "Data URL is not valid base64."},
      {"a.png", "data:;base64," + ok, {}, "Only image/* and video/* assets are supported."},
      {"a.txt", "data:text/plain;base64," + ok, {}, "Only image/* and video/* assets are supported."},
      {"a.png", "data:image/png;base64,", {}, "Asset payload is empty."},
      {"a.png", "data:image/png;base64,  ", {}, "Asset payload is empty."},
      {"photo", "data:image/heic;base64," + ok, {}, "Could not determine file extension for this media type."},
      {"photo.", "data:image/heic;base64," + ok, {}, "Could not determine file extension for this media type."},
      {"x.jp g", "data:image/heic;base64," + ok, {}, "Could not determine file extension for this media type."},
      {"a.png", "data:image/png;base64," + ok, "a/../b", "Folder path is invalid."},
      {"a.png", "data:image/png;base64," + ok, "CON", "Folder path is invalid."},
      {"a.png", "data:image/png;base64," + ok, "C:\\x", "Folder path is invalid."},
      {"a.png", "data:image/png;base64,@@", "a/../b", "Data URL is not valid base64."},
  };
  for (const Case& c : cases) {
    const auto result =
        upload(c.file_name, c.data_url, c.folder ? std::optional<std::string_view>(*c.folder) : std::nullopt);
    if (c.text.empty()) {
      EXPECT_TRUE(result) << c.data_url;
      continue;
    }
    ASSERT_FALSE(result) << c.data_url;
    EXPECT_EQ(result.error().message, c.text) << c.data_url;
    EXPECT_EQ(result.error().kind, IoErrorKind::invalid_input);
  }
  EXPECT_TRUE(fs::is_directory(root));
  // The refused a/../b folder did not lead to a directory next to the root.
  EXPECT_FALSE(fs::exists(dir / "b"));
}

TEST_F(Upload, SizeLimitIsCheckedBeforeDecoding) {
  // Zero bytes encode as "A" symbols: 3 bytes per "AAAA", 2 more as "AAA=".
  static_assert(kMaxMediaUploadBytes % 3 == 2);
  // With limit = 3 * groups + 2, groups runs of AAAA plus AAA= decode to exactly the limit, while
  // groups + 1 full runs decode to limit + 1.
  const std::size_t groups = kMaxMediaUploadBytes / 3;
  std::string at_limit = "data:video/mp4;base64,";
  at_limit.append(groups * 4, 'A').append("AAA=");
  const auto stored = upload("big.mp4", at_limit);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored.value().size_bytes, kMaxMediaUploadBytes);

  std::string over = "data:video/mp4;base64,";
  over.append((groups + 1) * 4, 'A');  // one byte more
  const auto refused = upload("big.mp4", over);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Asset exceeds max size of 80 MB.");
}

TEST_F(Upload, StoredNamesAndRecords) {
  struct Case {
    const char* file_name;
    std::string header;
    const char* stored;
    const char* mime;
  };
  // Names are lower-cased and cut to their last path part. Runs of other characters become one
  // dash, with none left at the ends, and the name falls back to asset when nothing remains. A
  // letters-and-digits extension in the name wins over the header and decides the stored MIME
  // type; otherwise the type's extension is used. The header is trimmed and lower-cased, with
  // parameters after ; dropped.
  const Case cases[] = {
      {"Holiday Clip.MOV", "video/quicktime", "holiday-clip-1700000000000-1234.mov", "video/quicktime"},
      {"Ünïcode name!.png", "image/png", "n-code-name-1700000000000-1234.png", "image/png"},
      {".png", "image/png", "png-1700000000000-1234.png", "image/png"},
      {"---.gif", "image/gif", "asset-1700000000000-1234.gif", "image/gif"},
      {"clip.webm", "image/png", "clip-1700000000000-1234.webm", "video/webm"},
      {"photo.", "image/png", "photo-1700000000000-1234.png", "image/png"},
      {"x/y.png", "image/png", "y-1700000000000-1234.png", "image/png"},
      {"x\\y.png", "image/png", "y-1700000000000-1234.png", "image/png"},
      {"", "image/webp", "asset-1700000000000-1234.webp", "image/webp"},
      {"a/..", "image/webp", "asset-1700000000000-1234.webp", "image/webp"},
      {"photo", "image/jpg", "photo-1700000000000-1234.jpg", "image/jpeg"},
      {"noext", " IMAGE/SVG+XML ;charset=x", "noext-1700000000000-1234.svg", "image/svg+xml"},
      {"pic.HEIC", "image/heic", "pic-1700000000000-1234.heic", "application/octet-stream"},
      {"x.PN G", "image/png", "x-1700000000000-1234.png", "image/png"},       // extension not alphanumeric
      {"x.p%2fng", "image/png", "x-1700000000000-1234.png", "image/png"},     // nor this one
      {"a.tar.gz", "video/mp4", "a-tar-1700000000000-1234.gz", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    TempDir fresh;
    // The payload's leading space and trailing line break are accepted, and each case writes into
    // its own directory so the same stored name can be reused.
    const auto stored = save_media_asset_from_data_url(fresh.path(), c.file_name,
                                                       "data:" + c.header + ";base64, " + base64("bytes") + "\n",
                                                       std::nullopt, naming.get());
    ASSERT_TRUE(stored) << c.file_name << ": " << stored.error().message;
    EXPECT_EQ(stored.value().file_name, c.stored) << c.file_name;
    EXPECT_EQ(stored.value().id, c.stored);
    EXPECT_EQ(stored.value().mime_type, c.mime) << c.file_name;
    EXPECT_EQ(stored.value().size_bytes, 5u);
    EXPECT_EQ(read_file(fresh / c.stored), "bytes");
  }
}

TEST_F(Upload, IntoAFolderCreatedOnTheWay) {
  // The folder is trimmed, its backslash is read as /, and it is created on the way.
  const auto stored = upload("pic.png", png, "  Backgrounds\\2024 ");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored.value().id, "Backgrounds/2024/pic-1700000000000-1234.png");
  EXPECT_EQ(stored.value().folder_path, "Backgrounds/2024");
  EXPECT_EQ(stored.value().url_path, "/media/Backgrounds/2024/pic-1700000000000-1234.png");
  EXPECT_EQ(read_file(root / stored.value().id), "\x89PNG data");
  EXPECT_EQ(upload("pic.png", png, "").value().id, "pic-1700000000000-1234.png");  // empty folder: the root
}

TEST_F(Upload, NameClashRetriesWithANewNumberAndNeverOverwrites) {
  fs::create_directories(root);
  std::ofstream(root / "pic-1700000000000-1234.png") << "keep";
  // The first attempt clashes with the existing file, and the retry draws 5678.
  naming.numbers = {1234, 5678};
  const auto stored = upload("pic.png", png);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored.value().file_name, "pic-1700000000000-5678.png");
  EXPECT_EQ(read_file(root / "pic-1700000000000-1234.png"), "keep");

  naming.numbers = {1234};  // every attempt clashes
  // With only 1234 left, every attempt clashes, and the save gives up with the system's exists
  // error rather than replacing the file.
  const auto refused = upload("pic.png", png);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "File exists (os error 17)");
  EXPECT_EQ(read_file(root / "pic-1700000000000-1234.png"), "keep");
}

#ifndef _WIN32
// Linux only: a file size limit (RLIMIT_FSIZE) makes the write fail.
TEST_F(Upload, FailedWriteRemovesTheFile) {
  // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
  // process.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  // Four bytes is less than the nine decoded bytes of png, so the write fails partway.
  limited.rlim_cur = 4;
  fs::create_directories(root);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const auto result = upload("pic.png", png);
  // The limit is restored before any ASSERT can return early and leave it in place for later
  // tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "File too large (os error 27)");
  // The partly written file was removed.
  EXPECT_TRUE(fs::is_empty(root));
}
#endif

TEST(UploadNaming, SystemNumbersStayInRange) {
  const MediaUploadNaming naming = system_media_upload_naming();
  // 2000 draws are checked against the four-digit range 1000 to 9999.
  for (int i = 0; i < 2000; ++i) {
    const std::uint32_t n = naming.random_number();
    ASSERT_GE(n, 1000u);
    ASSERT_LE(n, 9999u);
  }
  EXPECT_GT(naming.now_ms(), 1700000000000u);
}

}  // namespace
}  // namespace vontre
