// The LAN token: validity, load or create, set, generation.
#include "token/lan_token.h"

#include <gtest/gtest.h>

#include <array>

#include "common/temp_dir.h"
#include "common/temp_files.h"

namespace vontre {
namespace {

using testing_support::TempDir;

// Short names for the shared test helpers that read and write raw bytes.
std::string slurp(const std::filesystem::path& path) { return testing_files::read_all(path); }
void put(const std::filesystem::path& path, const std::string& bytes) { testing_files::write_all(path, bytes); }

TEST(LanToken, ValidityRule) {
  // A valid token is exactly six characters from A-Z and 0-9. Surrounding white space is trimmed
  // before the check, as the second case shows.
  EXPECT_TRUE(is_valid_lan_token("ABC123"));
  EXPECT_TRUE(is_valid_lan_token(" ZZ9900\n"));
  // The last two start with a non-ASCII letter and differ by one byte, so such a letter must be
  // refused whatever the length.
  for (const char* bad : {"", "ABC12", "ABC1234", "abc123", "ABC 12", "ABC-12", "\xC3\x80" "BCDE", "\xC3\x80" "BCDEF"})
    EXPECT_FALSE(is_valid_lan_token(bad)) << bad;
}

TEST(LanToken, LoadKeepsAValidFileAndReplacesAnInvalidOne) {
  TempDir dir;
  const auto path = dir / "lan-token.txt";
  put(path, "QWE123\n");
  auto kept = load_or_create_lan_token(path);
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(*kept, "QWE123");
  EXPECT_EQ(slurp(path), "QWE123\n");  // not rewritten

  // Every invalid content, including bytes that are not UTF-8, is replaced by a freshly generated
  // valid token written with no trailing newline.
  for (const char* bad : {"qwe123", "QWE1234", "QWE12", "\xFF\xFEQWE1"}) {
    put(path, bad);
    auto fresh = load_or_create_lan_token(path);
    ASSERT_TRUE(fresh) << fresh.error().message;
    EXPECT_TRUE(is_valid_lan_token(*fresh));
    EXPECT_EQ(slurp(path), *fresh) << bad;
  }
}

TEST(LanToken, LoadCreatesTheDirectoryAndAnOwnerOnlyFile) {
  TempDir dir;
  const auto path = dir / "missing" / "deeper" / "lan-token.txt";
  auto token = load_or_create_lan_token(path);
  ASSERT_TRUE(token) << token.error().message;
  // A created token is six characters, and the file holds exactly those bytes.
  EXPECT_EQ(token->size(), 6u);
  EXPECT_EQ(slurp(path), *token);
#ifndef _WIN32  // owner-only mode bits are POSIX; on Windows the profile directory limits access
  const auto perms = std::filesystem::status(path).permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
#endif
  // Nothing but the token is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST(LanToken, LoadRemovesTheTemporaryFilesOfInterruptedWrites) {
  TempDir dir;
  put(dir / "lan-token.txt", "QWE123");
  put(dir / "lan-token.txt.tmp-1700000000000-4", "ASD");
  put(dir / "grid-layout.json.tmp-1700000000000-5", "{");
  auto token = load_or_create_lan_token(dir / "lan-token.txt");
  ASSERT_TRUE(token) << token.error().message;
  // Only the token file's own .tmp- leftovers are removed; another store's temporary in the same
  // directory stays.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"grid-layout.json.tmp-1700000000000-5", "lan-token.txt"}));
}

TEST(LanToken, LoadFailsWhenTheFileCannotBeWritten) {
  TempDir dir;
  put(dir / "plain-file", "x");
  // A regular file where the parent directory should be makes the write impossible, and load
  // reports an error instead of a token.
  auto token = load_or_create_lan_token(dir / "plain-file" / "lan-token.txt");
  EXPECT_FALSE(token);
}

TEST(LanToken, SetTrimsValidatesAndWrites) {
  TempDir dir;
  const auto path = dir / "lan-token.txt";
  // Surrounding white space is trimmed before validation, and the file holds just the six
  // characters.
  auto set = set_lan_token(path, "  ABCDEF \n");
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(*set, "ABCDEF");
  EXPECT_EQ(slurp(path), "ABCDEF");

  for (const char* bad : {"ABCDE", "abcdef", "\xC3\x80" "BCDE", "ABCDEFG"}) {
    auto refused = set_lan_token(path, bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().kind, IoErrorKind::invalid_input);
    // Every refusal gives the same invalid_input message and leaves the earlier token file
    // untouched.
    EXPECT_EQ(refused.error().message, "Token must be exactly 6 characters using A-Z and 0-9 only");
    EXPECT_EQ(slurp(path), "ABCDEF");
  }
}

TEST(LanToken, GenerationUsesEveryIndexOfTheAlphabet) {
  std::uint32_t next = 0;
  // A draw that returns 0, 1, 2 and so on makes generation pick each alphabet index in turn, so a
  // token of length 36 must equal the alphabet. The draw also checks that every request asks for a
  // value below 36.
  const UniformDraw counting = [&](std::uint32_t upper) {
    EXPECT_EQ(upper, 36u);
    return next++ % upper;
  };
  EXPECT_EQ(generate_lan_token(counting, 36), std::string(kLanTokenAlphabet));
  // Length zero draws nothing and gives an empty string.
  EXPECT_EQ(generate_lan_token(counting, 0), "");
}

TEST(LanToken, GeneratedTokensAreEvenlySpread) {
  constexpr int tokens = 7200;  // 200 expected per character and position
  std::array<std::array<int, 36>, 6> counts{};
  const UniformDraw draw = system_uniform_draw();
  for (int n = 0; n < tokens; ++n) {
    const std::string token = generate_lan_token(draw, kLanTokenLength);
    ASSERT_TRUE(is_valid_lan_token(token)) << token;
    // Counts are kept per position and per alphabet index, found from the character's place in
    // kLanTokenAlphabet.
    for (std::size_t i = 0; i < token.size(); ++i) ++counts[i][kLanTokenAlphabet.find(token[i])];
  }
  for (const auto& position : counts)
    for (int count : position) {
      // With 200 expected per cell and a standard deviation near 14, both bounds lie about six
      // deviations out. A fair generator practically never fails, while a skewed mapping would
      // fall outside.
      EXPECT_GT(count, 120);
      EXPECT_LT(count, 290);
    }
}

}  // namespace
}  // namespace vontre
