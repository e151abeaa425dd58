// The updater: minisign verification against keys and signatures made at test
// time by minisign itself, and the plugin's check / download_and_install over
// a fake HTTPS fetcher.
#include "shell/shell.h"
#include "shell/updater.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vontre::shell {
namespace {

#ifndef _WIN32
// Linux only: the signed fixtures are made at run time by the build machine's minisign.
namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a missing file yields an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates and writes the bytes; the temporary stream flushes and closes at the end of the
// statement.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Standard padded base64. sodium's encoded length counts a trailing NUL, which the resize removes:
// 3 bytes give 4 characters plus NUL = 5, cut to 4.
std::string base64(std::string_view raw) {
  std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Decoded data is never longer than its base64 text, so text.size() bytes always suffice; length
// starts at 0, so the result is empty if no length is written.
std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                    &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

// Drops the '\n' separators. A last line without a newline is kept, but a trailing newline adds no
// empty line, so join_lines(split_lines(s)) gives back s when s ends in '\n'.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Appends '\n' after every line, including the last.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// A throwaway key pair and signed files, made by minisign in a temporary directory.
class Minisign : public ::testing::Test {
 protected:
  // Runs once for the suite and for the derived updater fixture. It starts libsodium for the
  // base64 helpers, then calls minisign to make two password-less key pairs and two signatures of
  // one payload, one default and one legacy (-l), each with a trusted comment.
  static void SetUpTestSuite() {
    ASSERT_GE(sodium_init(), 0);
    // The process id keeps concurrent runs apart, and remove_all clears leftovers of an earlier
    // run with the same id.
    dir_ = fs::temp_directory_path() / ("vontre-minisign-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    run("minisign -G -W -p " + (dir_ / "pk").string() + " -s " + (dir_ / "sk").string());
    run("minisign -G -W -p " + (dir_ / "pk2").string() + " -s " + (dir_ / "sk2").string());
    // 22 + 3000 = 3022 bytes, so the fake fetcher reports several chunks: 1024, 1024, 974.
    write_file(dir_ / "update.bin", std::string("Vontre update payload\n") + std::string(3000, '\x7f'));
    run("minisign -S -s " + (dir_ / "sk").string() + " -m " + (dir_ / "update.bin").string() +
        " -t 'vontre 1.1.0' -x " + (dir_ / "prehashed.minisig").string());
    run("minisign -S -l -s " + (dir_ / "sk").string() + " -m " + (dir_ / "update.bin").string() +
        " -t 'vontre 1.1.0' -x " + (dir_ / "legacy.minisig").string());
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  // Output is discarded and stdin is closed so minisign cannot wait for input; a nonzero exit
  // status fails the test with the command shown.
  static void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1 </dev/null").c_str()), 0) << command;
  }
  static fs::path dir_;
};
fs::path Minisign::dir_;

TEST_F(Minisign, VerifiesAndRefusesEveryMutation) {
  const std::string data = read_file(dir_ / "update.bin");
  const std::string pk = read_file(dir_ / "pk");
  const std::string pk2 = read_file(dir_ / "pk2");
  const std::string prehashed = read_file(dir_ / "prehashed.minisig");
  const std::string legacy = read_file(dir_ / "legacy.minisig");
  ASSERT_TRUE(unbase64(split_lines(prehashed)[1]).starts_with("ED"));
  ASSERT_TRUE(unbase64(split_lines(legacy)[1]).starts_with("Ed"));

  auto mutate_sig_line = [](const std::string& sig, std::size_t line, std::size_t byte) {
    auto lines = split_lines(sig);
    std::string raw = unbase64(lines[line]);
    raw[byte] = static_cast<char>(raw[byte] ^ 0x01);
    lines[line] = base64(raw);
    return join_lines(lines);
  };
  auto with_trusted = [](const std::string& sig, const std::string& comment) {
    auto lines = split_lines(sig);
    lines[2] = "trusted comment: " + comment;
    return join_lines(lines);
  };
  // The second key's public key bytes under the first key's id.
  auto same_id_other_key = [&] {
    // A public key line also starts with 2 algorithm bytes and an 8-byte key id. Copying pk's id
    // into pk2 passes the id check, so the rejection must come from the signature itself.
    auto a = split_lines(pk), b = split_lines(pk2);
    std::string raw_a = unbase64(a[1]), raw_b = unbase64(b[1]);
    raw_b.replace(2, 8, raw_a.substr(2, 8));
    b[1] = base64(raw_b);
    return join_lines(b);
  }();
  std::string flipped = data;
  // Toggles 0x20 in byte 10, the case bit of a letter in the text header.
  flipped[10] = static_cast<char>(flipped[10] ^ 0x20);

  struct Case {
    const char* what;
    std::string data, signature, key;
    const char* error;  // empty: valid; else the start of the error
  };
  // The third case shows that whole files encoded again as base64 are accepted; this is the form
  // the updater fixture puts in pubkey.
  const Case cases[] = {
      {"prehashed signature", data, prehashed, pk, ""},
      {"legacy signature", data, legacy, pk, ""},
      {"key and signature as base64 of their files", data, base64(prehashed), base64(pk), ""},
      {"file byte", flipped, prehashed, pk, "the signature does not match the downloaded file"},
      {"file byte, legacy", flipped, legacy, pk, "the signature does not match the downloaded file"},
      {"appended byte", data + "x", prehashed, pk, "the signature does not match the downloaded file"},
      {"signature byte", data, mutate_sig_line(prehashed, 1, 40), pk,
       "the signature does not match the downloaded file"},
      {"trusted comment", data, with_trusted(prehashed, "vontre 9.9.9"), pk,
       "the trusted comment signature does not match"},
      {"global signature byte", data, mutate_sig_line(prehashed, 3, 5), pk,
       "the trusted comment signature does not match"},
      {"key id", data, mutate_sig_line(prehashed, 1, 3), pk, "the signature was made with key "},
      {"wrong key", data, prehashed, pk2, "the signature was made with key "},
      {"wrong key with the same id", data, prehashed, same_id_other_key,
       "the signature does not match the downloaded file"},
      {"algorithm", data, [&] {
         // Overwrites the first algorithm byte, so neither signature format matches.
         auto lines = split_lines(prehashed);
         std::string raw = unbase64(lines[1]);
         raw[0] = 'X';
         lines[1] = base64(raw);
         return join_lines(lines);
       }(), pk, "the signature uses an unknown algorithm"},
      {"not a signature", data, "hello", pk, "the signature is not valid base64"},
      {"truncated signature", data, join_lines({split_lines(prehashed)[0], split_lines(prehashed)[1]}), pk,
       "the signature is not a minisign signature"},
      {"no key", data, prehashed, "", "the update public key is not a minisign public key"},
  };
  // An empty error means the case must verify. Otherwise the error is matched as a prefix, because
  // the key-id message goes on after its fixed start.
  for (const Case& c : cases) {
    auto result = verify_minisign(c.data, c.signature, c.key);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(result.ok()) << c.what << ": " << result.error();
    } else {
      ASSERT_FALSE(result.ok()) << c.what;
      EXPECT_TRUE(result.error().starts_with(c.error)) << c.what << ": " << result.error();
    }
  }
}

// Serves fixed bodies by URL and records what was asked.
struct FakeFetcher : HttpsFetcher {
  // Points into the fixture's members, which outlive the shell built in each test.
  std::map<std::string, std::string>* bodies;
  std::vector<std::string>* requested;
  // Ignores the size limit and records every URL. An unknown URL answers "HTTP 404"; a known body
  // is reported in chunks of at most 1024 bytes with the full size, e.g. 3022 gives 1024, 1024,
  // 974. An empty body or a null callback gives no progress calls.
  ShellResult<std::string> get(const std::string& url, std::size_t /*limit*/,
                               const std::function<void(std::size_t, std::uint64_t)>& progress) override {
    requested->push_back(url);
    auto it = bodies->find(url);
    if (it == bodies->end()) return ShellError{"HTTP 404"};
    const std::string& body = it->second;
    for (std::size_t at = 0; progress && at < body.size(); at += 1024) {
      progress(std::min<std::size_t>(1024, body.size() - at), body.size());
    }
    return body;
  }
};

class UpdaterPluginTest : public Minisign {
 protected:
  // A headless shell with only the updater plugin over the fake fetcher. When not configured,
  // endpoints and pubkey keep the empty values the context test expects; when configured, they get
  // one endpoint and the base64 of the pk file.
  std::unique_ptr<ShellApplication> build(bool configured) {
    ShellContext context = build_app_context(EmbeddedWebAssets{});
    if (configured) {
      context.plugins["updater"]["endpoints"] = {endpoint};
      context.plugins["updater"]["pubkey"] = base64(read_file(dir_ / "pk"));
    }
    auto fetcher = std::make_unique<FakeFetcher>();
    fetcher->bodies = &bodies;
    fetcher->requested = &requested;
    ShellBuilder builder;
    builder.plugin(updater_plugin(std::move(fetcher)));
    auto built = std::move(builder).build(std::move(context), ShellBackend::headless);
    EXPECT_TRUE(built);
    return std::move(built).value();
  }
  // version_key lets a case use "name" instead of "version". With use_platforms, the target goes
  // under this platform's key beside an entry for another key; otherwise url and signature are
  // merged into the top level.
  void serve_manifest(const std::string& version, const std::string& url, const std::string& signature,
                      bool use_platforms = false, const char* version_key = "version") {
    nlohmann::json manifest = {{version_key, version}, {"notes", "Fixes"}, {"pub_date", "2026-01-02T03:04:05Z"}};
    const nlohmann::json target = {{"url", url}, {"signature", signature}};
    if (use_platforms) {
      manifest["platforms"] = {{std::string(updater_platform_key()), target}, {"other-arch", {{"url", "x"}}}};
    } else {
      manifest.update(target);
    }
    bodies[endpoint] = manifest.dump();
  }

  const std::string endpoint = "https://updates.example.test/vontre/latest.json";
  const std::string download = "https://updates.example.test/vontre/Vontre-1.1.0-setup.exe";
  std::map<std::string, std::string> bodies;
  std::vector<std::string> requested;
};

// With no endpoint, both commands fail before anything is fetched.
TEST_F(UpdaterPluginTest, UnconfiguredBuildAnswersAClearError) {
  auto shell = build(false);
  CommandAnswer answer = shell->invoke("plugin:updater|check", "{}");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text,
            "Updates are not configured in this build: no release endpoint was set (VONTRE_UPDATE_ENDPOINT)");
  EXPECT_FALSE(shell->invoke("plugin:updater|download_and_install", R"({"rid":1})").ok);
  EXPECT_TRUE(requested.empty());
}

// The current version is 1.0.9. Equal, older, a pre-release of 1.0.9 (which sorts lower) and build
// metadata (which compares equal) all answer "null"; only strictly newer versions give an update
// object.
TEST_F(UpdaterPluginTest, OffersOnlyAStrictlyNewerVersion) {
  const std::string sig = base64(read_file(dir_ / "prehashed.minisig"));
  auto shell = build(true);
  struct Case {
    const char* version;
    bool platforms;
    const char* key;
    bool offered;
  };
  const Case cases[] = {{"1.0.9", false, "version", false}, {"1.0.8", false, "version", false},
                        {"1.0.9-rc.1", false, "version", false}, {"1.0.9+build.2", false, "version", false},
                        {"1.0.10", false, "version", true},       {"v1.1.0", true, "version", true},
                        {"1.1.0", false, "name", true}};
  for (const Case& c : cases) {
    serve_manifest(c.version, download, sig, c.platforms, c.key);
    CommandAnswer answer = shell->invoke("plugin:updater|check", "{}");
    ASSERT_TRUE(answer.ok) << c.version << ": " << answer.text;
    if (!c.offered) {
      EXPECT_EQ(answer.text, "null") << c.version;
      continue;
    }
    const auto update = nlohmann::json::parse(answer.text);
    EXPECT_TRUE(update.at("rid").is_number_unsigned());
    EXPECT_EQ(update.at("currentVersion"), "1.0.9");
    // The reported version is normalised, so "v1.1.0" becomes "1.1.0".
    EXPECT_EQ(update.at("version"), SemanticVersion::parse(c.version)->to_string());
    EXPECT_EQ(update.at("body"), "Fixes");
  }
  // A plain-HTTP download URL is refused at check time, before any download, and text that is not
  // a version makes check fail.
  serve_manifest("1.1.0", "http://updates.example.test/plain.exe", sig);
  EXPECT_EQ(shell->invoke("plugin:updater|check", "{}").text, "The update's download URL is not an HTTPS URL");
  serve_manifest("one", download, sig);
  EXPECT_FALSE(shell->invoke("plugin:updater|check", "{}").ok);
  // check only ever fetched the endpoint, never a download URL.
  for (const auto& url : requested) EXPECT_EQ(url, endpoint);
}

TEST_F(UpdaterPluginTest, DownloadIsVerifiedBeforeAnythingElse) {
  auto shell = build(true);
  bodies[download] = read_file(dir_ / "update.bin");
  // A signature over other bytes: refused.
  std::string other = bodies[download];
  // Changes the last byte and signs the result with the real key. The signature is genuine but
  // covers other bytes, so only the data check can reject it.
  other.back() = 'x';
  write_file(dir_ / "other.bin", other);
  run("minisign -S -s " + (dir_ / "sk").string() + " -m " + (dir_ / "other.bin").string() + " -t t -x " +
      (dir_ / "other.minisig").string());
  serve_manifest("1.1.0", download, base64(read_file(dir_ / "other.minisig")));
  // check returns an update handle rid, which download_and_install needs.
  auto update = nlohmann::json::parse(shell->invoke("plugin:updater|check", "{}").text);
  CommandAnswer refused = shell->invoke("plugin:updater|download_and_install",
                                        nlohmann::json{{"rid", update["rid"]}}.dump());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "The update's signature is not valid: the signature does not match the downloaded file");

  // The true signature: verified, then Linux says it cannot install; progress reaches the channel.
  serve_manifest("1.1.0", download, base64(read_file(dir_ / "prehashed.minisig")));
  update = nlohmann::json::parse(shell->invoke("plugin:updater|check", "{}").text);
  std::vector<nlohmann::json> events;
  // Calls dispatch directly to supply a channel callback; onEvent 7 names the channel each
  // progress message must arrive on.
  CommandAnswer answer = shell->app().dispatch(
      "plugin:updater|download_and_install", nlohmann::json{{"rid", update["rid"]}, {"onEvent", 7}}.dump(),
      CallerInfo{}, [&](std::uint64_t channel, const nlohmann::json& message) {
        EXPECT_EQ(channel, 7u);
        events.push_back(message);
      });
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text,
            "The update was downloaded and its signature verified, but installing updates is not supported on "
            "this platform");
  // At least Started, one Progress and Finished. With 3022 bytes in 1024-byte chunks there are
  // three Progress events, and their chunkLength values must add up to the full size.
  ASSERT_GE(events.size(), 3u);
  const std::size_t size = bodies[download].size();
  EXPECT_EQ(events.front(), (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", size}}}}));
  std::size_t total = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].at("event"), "Progress");
    total += events[i].at("data").at("chunkLength").get<std::size_t>();
  }
  EXPECT_EQ(total, size);
  EXPECT_EQ(events.back(), (nlohmann::json{{"event", "Finished"}}));

  // An unknown handle is refused, and arguments that carry a bare URL without rid are rejected.
  EXPECT_EQ(shell->invoke("plugin:updater|download_and_install", R"({"rid":999})").text, "Unknown update handle 999");
  EXPECT_EQ(shell->invoke("plugin:updater|download_and_install", R"({"url":"https://evil.test/x.exe"})").text,
            "download_and_install needs the update's handle `rid`");
  // Nothing beyond the endpoint and the manifest's own download URL was ever fetched.
  for (const auto& url : requested) EXPECT_TRUE(url == endpoint || url == download) << url;
}

#endif

// Runs on all platforms: the fetcher rejects plain HTTP before connecting, and the config reader
// rejects a plain-HTTP endpoint.
TEST(HttpsFetcher, RefusesPlainHttp) {
  auto fetcher = curl_https_fetcher();
  auto result = fetcher->get("http://127.0.0.1:9/latest.json", 1024, {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "only HTTPS URLs are fetched");
  auto config = read_updater_config(nlohmann::ordered_json{{"endpoints", {"http://x.test/latest.json"}},
                                                           {"pubkey", "abc"}});
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error(), "The release endpoint is not an HTTPS URL: http://x.test/latest.json");
}

}  // namespace
}  // namespace vontre::shell
