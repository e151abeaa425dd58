/*
 * Exercises the media library against a root folder created two levels deep under a temporary
 * directory, so files placed beside the root lie outside it. make_file writes bytes and sets the
 * modified time in milliseconds since 1970, which the listing reports back. The tests cover
 * listing order and JSON records, the folder listing, symbolic link cycles and links leading out,
 * and creating and deleting folders and assets. They also cover normalizing user paths, where each
 * rejected path must be refused alike by normalizing, folder creation, folder deletion and asset
 * deletion.
 */
#include "media/media_library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "common/temp_dir.h"

namespace vontre {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

void make_file(const fs::path& path, std::string_view bytes = "x", std::uint64_t modified_ms = 1700000000000) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  // The millisecond count becomes a system-clock time, which is converted to the file clock that
  // fs::last_write_time takes.
  const auto sys = std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(modified_ms));
  fs::last_write_time(path, std::chrono::file_clock::from_sys(sys));
}

std::vector<std::string> ids(const std::vector<MediaAsset>& assets) {
  std::vector<std::string> out;
  for (const MediaAsset& a : assets) out.push_back(a.id);
  return out;
}

struct MediaRoot : ::testing::Test {
  TempDir dir;
  fs::path root = dir / "app/media-assets";

  // A listing failure is recorded but an empty list is returned, so the calling test goes on.
  std::vector<MediaAsset> assets() {
    auto listed = collect_media_assets(root);
    EXPECT_TRUE(listed) << (listed ? "" : listed.error().message);
    return listed ? listed.value() : std::vector<MediaAsset>{};
  }
  std::vector<std::string> folders() {
    auto listed = collect_media_folders(root);
    EXPECT_TRUE(listed);
    return listed ? listed.value() : std::vector<std::string>{};
  }
};

TEST_F(MediaRoot, MissingRootListsEmptyAndIsCreated) {
  EXPECT_TRUE(assets().empty());
  EXPECT_TRUE(fs::is_directory(root));
  // The root is removed again to show that the folder listing also creates it.
  fs::remove_all(root);
  EXPECT_TRUE(folders().empty());
  EXPECT_TRUE(fs::is_directory(root));
}

TEST_F(MediaRoot, ListingOrderRecordsAndJson) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: the C runtime sets file times in whole seconds and none before 1970";
#endif
  make_file(root / "old.png", "x", 1600000000000);
  make_file(root / "z/same.gif", "x", 1700000000000);
  make_file(root / "a.png", "x", 1700000000000);
  make_file(root / "B.png", "x", 1700000000000);
  make_file(root / "new clip.MOV", "12345", 1800000000123);
  make_file(root / ".hidden", "x", 1500000000000);
  make_file(root / "README", "x", 1500000000000);
  make_file(root / "a/b/deep.webm", "x", 1400000000000);
  make_file(root / "pre.jpg", "x", 1);
  // A 1960 time lies before 1970, and the listing reports it as 0.
  fs::last_write_time(root / "pre.jpg",
                      std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::sys_days(std::chrono::year(1960) / 1 / 1))));
#ifndef _WIN32  // Wine makes no symbolic links
  fs::create_symlink(root / "missing.png", root / "dangling.png");
#endif

  const auto listed = assets();
  // Newest comes first, and equal times fall back to byte order of the id. B.png, a.png and
  // z/same.gif all share 1700000000000, so upper case goes before lower, and .hidden goes before
  // README. The dangling link is absent.
  EXPECT_EQ(ids(listed), (std::vector<std::string>{"new clip.MOV", "B.png", "a.png", "z/same.gif", "old.png",
                                                    ".hidden", "README", "a/b/deep.webm", "pre.jpg"}));
  // sizeBytes counts the five payload bytes, and modifiedMs keeps the sub-second 123.
  EXPECT_EQ(serialize_media_asset(listed[0]),
            R"({"id":"new clip.MOV","fileName":"new clip.MOV","folderPath":"","urlPath":"/media/new clip.MOV",)"
            R"("mimeType":"video/quicktime","sizeBytes":5,"modifiedMs":1800000000123})");
  EXPECT_EQ(listed[3].folder_path, "z");
  EXPECT_EQ(listed[5].mime_type, "application/octet-stream");  // only dot is the first character
  EXPECT_EQ(listed[6].mime_type, "application/octet-stream");  // no extension
  EXPECT_EQ(listed[7].folder_path, "a/b");
  EXPECT_EQ(listed[7].url_path, "/media/a/b/deep.webm");
  EXPECT_EQ(listed[8].modified_ms, 0u);  // before 1970
  EXPECT_EQ(serialize_media_assets({}), "[]");

  // A name with a space is listed, but deleting it by its id is refused.
  EXPECT_EQ(delete_media_asset_file(root, "new clip.MOV").error().message, "Invalid asset id.");
}

TEST_F(MediaRoot, FoldersListInByteOrder) {
  fs::create_directories(root / "a/b");
  fs::create_directories(root / "a-b");
  fs::create_directories(root / "with space");
  make_file(root / "a/file.png");
  // Byte order puts a-b before a/b because - sorts below /; only directories appear, nested ones
  // as full paths.
  EXPECT_EQ(folders(), (std::vector<std::string>{"a", "a-b", "a/b", "with space"}));
}

TEST_F(MediaRoot, LinkCyclesEndTheWalks) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: Wine makes no symbolic links";
#endif
  make_file(root / "top.png", "x", 3);
  make_file(root / "a/in-a.png", "x", 2);
  fs::create_directory_symlink(root, root / "a/loop");          // back to the root
  fs::create_directory_symlink(root / "a", root / "a/self");    // to itself
  fs::create_directory_symlink(root / "a", root / "alias");     // not a cycle: followed
  // Links back to the root or to their own folder are not walked into, but alias points to a
  // sibling and is followed once. alias/in-a.png follows a/in-a.png because both share time 2 and
  // / sorts below l. The link folders themselves still show in the folder listing.
  EXPECT_EQ(ids(assets()), (std::vector<std::string>{"top.png", "a/in-a.png", "alias/in-a.png"}));
  EXPECT_EQ(folders(), (std::vector<std::string>{"a", "a/loop", "a/self", "alias", "alias/loop", "alias/self"}));
}

TEST_F(MediaRoot, LinksLeadingOutsideTheRootAreNotListed) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: Wine makes no symbolic links";
#endif
  make_file(dir / "app/lan-token.txt", "ABC123", 5);
  make_file(root / "inside.png", "x", 4);
  fs::create_directory_symlink(dir / "app", root / "data");                 // a folder outside
  fs::create_symlink(dir / "app/lan-token.txt", root / "token.png");        // a file outside
  fs::create_symlink(root / "inside.png", root / "alias.png");              // a file inside: listed
  // Of the links, only alias.png is kept, because its target lies inside the root; the data link
  // to a folder outside is left out of both listings.
  EXPECT_EQ(ids(assets()), (std::vector<std::string>{"alias.png", "inside.png"}));
  EXPECT_TRUE(folders().empty());
}

TEST_F(MediaRoot, CreateAndDeleteFolders) {
  // Blanks around the path are trimmed, a backslash is read as a separator, and missing parents
  // are created.
  ASSERT_TRUE(create_media_folder_dir(root, "  Backgrounds\\2024 "));
  EXPECT_TRUE(fs::is_directory(root / "Backgrounds/2024"));
  EXPECT_TRUE(create_media_folder_dir(root, "Backgrounds/2024"));  // exists: fine
  make_file(root / "file");
  EXPECT_EQ(create_media_folder_dir(root, "file").error().message, "Not a directory (os error 20)");

  // full holds only a hidden file yet counts as not empty, and Backgrounds is not empty because of
  // its subfolder.
  make_file(root / "full/.hidden");
  fs::create_directories(root / "empty");
  struct Refusal {
    const char* path;
    const char* text;
  };
  std::vector<Refusal> refusals{
      {"", "Root folder cannot be deleted."},
      {"   ", "Root folder cannot be deleted."},
      {"a/../b", "Folder path is invalid."},
      {"missing", "Folder not found."},
      {"file", "Folder not found."},
      {"full", "Folder is not empty. Delete or move assets first."},
      {"Backgrounds", "Folder is not empty. Delete or move assets first."},
  };
#ifndef _WIN32  // Wine makes no symbolic links
  fs::create_directory_symlink(root / "empty", root / "link");
  // A link to an empty folder is refused rather than followed to its target.
  refusals.push_back({"link", "Not a directory (os error 20)"});
#endif
  for (const Refusal& r : refusals) {
    const auto result = delete_media_folder_dir(root, r.path);
    ASSERT_FALSE(result) << r.path;
    EXPECT_EQ(result.error().message, r.text) << r.path;
  }
  EXPECT_EQ(delete_media_folder_dir(root, "missing").error().kind, IoErrorKind::not_found);
  EXPECT_EQ(create_media_folder_dir(root, "").error().message, "Folder path cannot be empty.");
  EXPECT_EQ(create_media_folder_dir(root, " \t").error().message, "Folder path cannot be empty.");
  EXPECT_EQ(create_media_folder_dir(root, "a/../b").error().kind, IoErrorKind::invalid_input);

  // Only the last part of the path is removed; its parent stays.
  EXPECT_TRUE(delete_media_folder_dir(root, "Backgrounds/2024"));
  EXPECT_FALSE(fs::exists(root / "Backgrounds/2024"));
  EXPECT_TRUE(fs::exists(root / "Backgrounds"));
  EXPECT_TRUE(delete_media_folder_dir(root, "empty"));
}

TEST_F(MediaRoot, DeleteAssets) {
  make_file(root / "a/b.png");
  make_file(root / "a/c.png");
  // The surrounding space and tab are trimmed, and the backslash is read as /.
  EXPECT_TRUE(delete_media_asset_file(root, " a\\b.png\t"));
  EXPECT_FALSE(fs::exists(root / "a/b.png"));
  EXPECT_EQ(delete_media_asset_file(root, "a/b.png").error().message, "Asset not found.");
  EXPECT_EQ(delete_media_asset_file(root, "a/b.png").error().kind, IoErrorKind::not_found);
  EXPECT_EQ(delete_media_asset_file(root, "  ").error().message, "Invalid asset id.");
  // A folder given as an asset id is refused with the system's error, and the folder's contents
  // stay.
  EXPECT_EQ(delete_media_asset_file(root, "a").error().message, "Is a directory (os error 21)");
  EXPECT_TRUE(fs::exists(root / "a/c.png"));
  EXPECT_EQ(normalize_media_asset_id(" a\\c.png "), "a/c.png");
}

// Paths that could leave the media directory, on Linux or under Windows' rules.
TEST_F(MediaRoot, TraversalCorpusIsRefused) {
  // secret.png lies next to the root, where the traversal paths below would reach.
  make_file(dir / "app/secret.png");
  make_file(root / "keep.png");
  const char* corpus[] = {
      "..", "../secret.png", "a/../../secret.png", "/etc/passwd", "//server/share", "\\\\server\\share\\x",
      "a//b", "a/", "/a", ".", "./a", "a/./b", "..\\secret.png", "C:", "C:/Windows", "c:\\x", "C:secret.png",
      "keep.png:stream", "a/b:$DATA", "CON", "con.png", "nul", "NUL.tar.gz", "Aux", "prn", "COM1", "com9.txt",
      "LPT1", "lpt0.png", "a b", "ä.png", "%2e%2e", "a\tb/c", "~/x", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b",
  };
  for (const std::string_view path : corpus) {
    EXPECT_EQ(normalize_media_folder_path(path), std::nullopt) << path;
    EXPECT_EQ(create_media_folder_dir(root, path).error().message, "Folder path is invalid.") << path;
    EXPECT_EQ(delete_media_folder_dir(root, path).error().message, "Folder path is invalid.") << path;
    EXPECT_EQ(delete_media_asset_file(root, path).error().message, "Invalid asset id.") << path;
  }
  // The explicit length keeps the NUL byte and the x after it; a plain C string would end at the
  // NUL.
  EXPECT_EQ(delete_media_asset_file(root, std::string_view("keep.png\0x", 10)).error().message, "Invalid asset id.");
  EXPECT_TRUE(fs::exists(dir / "app/secret.png"));
  EXPECT_TRUE(fs::exists(root / "keep.png"));
  // No refused create left a folder behind.
  EXPECT_EQ(folders(), std::vector<std::string>{});

  struct Accepted {
    const char* in;
    const char* out;
  };
  // The accepted names show that only . and .. as whole parts are special. Reserved device names
  // like CON are refused only as an exact part, optionally with an extension, so CONSOLE and COM10
  // pass. An empty path normalizes to the empty root path.
  for (const Accepted& a : std::initializer_list<Accepted>{{"  Backgrounds\\2024 ", "Backgrounds/2024"},
                                                           {"a / b", "a/b"},
                                                           {"...", "..."},
                                                           {".hidden", ".hidden"},
                                                           {"1.5", "1.5"},
                                                           {"CONSOLE", "CONSOLE"},
                                                           {"COM10", "COM10"},
                                                           {"icon.png", "icon.png"},
                                                           {"", ""}}) {
    EXPECT_EQ(normalize_media_folder_path(a.in), a.out) << a.in;
  }
}

TEST_F(MediaRoot, RecordOfAFileOutsideTheRootIsRefused) {
  make_file(dir / "app/secret.png");
  // A file outside the root is refused even when it exists, while a file inside gets its path
  // relative to the root as its id.
  EXPECT_EQ(media_asset_from_path(root, dir / "app/secret.png").error().message, "Asset path is outside media root.");
  make_file(root / "x.png");
  EXPECT_EQ(media_asset_from_path(root, root / "x.png").value().id, "x.png");
  EXPECT_EQ(media_asset_from_path(root, root / "gone.png").error().kind, IoErrorKind::not_found);
}

}  // namespace
}  // namespace vontre
