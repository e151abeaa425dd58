/*
 * Provides the updater plugin and its HTTPS and signature helpers. A check call re-reads the
 * settings and fetches the release manifest from the first endpoint. It picks this platform's
 * entry and, when that version is newer, stores it in a mutex-guarded map under a fresh numeric
 * handle returned to the page. download_and_install takes that handle, downloads through the
 * fetcher while reporting progress on the page's channel, verifies the minisign signature against
 * the configured public key, and only then installs. CurlFetcher is the libcurl fetcher, limited
 * to HTTPS and to a byte cap.
 */
#include "shell/updater.h"

#include "shell/shell.h"

#include <curl/curl.h>
#include <sodium.h>

#include "platform/private_socket.h"
#include "support/file_os.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace vontre::shell {
namespace {

constexpr std::size_t manifest_limit = 1u << 20;        // 1 MiB
constexpr std::size_t download_limit = 1024u << 20;     // 1 GiB

bool is_https(std::string_view url) {
  return url.size() > 8 && (url.substr(0, 8) == "https://" || url.substr(0, 8) == "HTTPS://");
}

ShellResult<std::string> base64_decode(std::string_view text) {
  // The output starts as long as the input, which is enough for the decoded bytes. Spaces, CR and
  // LF are skipped; any other stray character or unread input fails. The buffer is then cut to the
  // decoded length.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n",
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return ShellError{"invalid base64"};
  }
  out.resize(length);
  return out;
}

// A minisign file given as its text or as base64 of its text.
ShellResult<std::string> file_text(std::string_view given) {
  // Text already in minisign form is taken as given; anything else must be base64 of that text.
  if (given.starts_with("untrusted comment:")) return std::string(given);
  return base64_decode(given);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A trailing newline adds no empty last line, e.g. "a\r\nb\n" gives ["a", "b"], but blank lines
  // in between are kept.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

struct PublicKey {
  std::string key_id;  // 8 bytes
  std::string key;     // 32 bytes
};

ShellResult<PublicKey> read_public_key(std::string_view given) {
  auto text = file_text(given);
  if (!text) return ShellError{"the update public key is not valid base64"};
  const auto lines = lines_of(text.value());
  // A minisign public key file has a comment line, then the base64 key line.
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) {
    return ShellError{"the update public key is not a minisign public key"};
  }
  auto raw = base64_decode(lines[1]);
  // The 42 decoded bytes are the 2-byte algorithm tag "Ed", an 8-byte key id and a 32-byte Ed25519
  // key, split out below.
  if (!raw || raw.value().size() != 42 || raw.value().substr(0, 2) != "Ed") {
    return ShellError{"the update public key is not a minisign Ed25519 public key"};
  }
  return PublicKey{raw.value().substr(2, 8), raw.value().substr(10, 32)};
}

// Prints the id bytes in reverse order as uppercase hex, e.g. bytes 01 AB give "AB01".
std::string key_id_text(const std::string& id) {
  std::string out;
  char buf[3];
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(*it));
    out += buf;
  }
  return out;
}

// Callers pass 64-byte signatures and 32-byte keys, the sizes libsodium reads through these
// pointers.
bool ed25519_verify(const std::string& signature, const unsigned char* message, std::size_t length,
                    const std::string& key) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()), message, length,
                                     reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

struct PendingUpdate {
  ReleaseInfo release;
};

class UpdaterPlugin final : public ShellPlugin {
 public:
  explicit UpdaterPlugin(std::unique_ptr<HttpsFetcher> fetcher) : fetcher_(std::move(fetcher)) {}

  std::string_view name() const override { return "updater"; }

  // Copies the settings once. With no updater entry an empty object is kept, which
  // read_updater_config later refuses for lack of endpoints.
  ShellResult<void> initialize(ShellApp& app) override {
    const auto& plugins = app.context().plugins;
    settings_ = plugins.contains("updater") ? plugins.at("updater") : nlohmann::ordered_json::object();
    current_ = app.context().package.version;
    return {};
  }

  std::optional<CommandAnswer> invoke(std::string_view command, const nlohmann::json& args,
                                      PluginCall& call) override {
    if (command == "check") return check();
    if (command == "download_and_install") return download_and_install(args, call);
    // Unknown commands return none, so dispatch answers not found.
    return std::nullopt;
  }

 private:
  CommandAnswer check() {
    // The settings are re-read and re-checked on every call, and only the first endpoint is
    // fetched.
    auto config = read_updater_config(settings_);
    if (!config) return CommandAnswer::error(config.error());
    // Asking for one byte more than the cap lets CurlFetcher return a manifest just over it, which
    // the next line refuses; larger bodies fail inside the fetcher.
    auto text = fetcher_->get(config.value().endpoints.front(), manifest_limit + 1, {});
    if (!text) return CommandAnswer::error("Could not fetch the release manifest: " + text.error());
    if (text.value().size() > manifest_limit) return CommandAnswer::error("The release manifest is too large");
    auto release = parse_release_manifest(text.value(), updater_platform_key());
    if (!release) return CommandAnswer::error(release.error());
    auto offered = SemanticVersion::parse(release.value().version);
    if (!offered) return CommandAnswer::error("The release manifest's version is not a semantic version");
    // Only a strictly newer version is offered. With current 1.0.9, "1.0.9" or "1.0.8" answers
    // null, while "1.0.10-rc.1" or "1.1.0" goes on.
    if (offered->compare(current_) <= 0) return CommandAnswer::json("null");
    if (!is_https(release.value().url)) return CommandAnswer::error("The update's download URL is not an HTTPS URL");

    // Handles count up from 1, and each check makes a new one, even for the same release; an entry
    // is erased once its signature verifies.
    std::uint64_t rid = 0;
    {
      std::lock_guard lock(mutex_);
      rid = next_rid_++;
      pending_[rid] = PendingUpdate{release.value()};
    }
    nlohmann::ordered_json reply;
    reply["rid"] = rid;
    reply["currentVersion"] = current_.to_string();
    reply["version"] = offered->to_string();
    // An empty date or empty notes become JSON null rather than empty strings.
    reply["date"] = release.value().pub_date.empty() ? nlohmann::ordered_json(nullptr)
                                                     : nlohmann::ordered_json(release.value().pub_date);
    reply["body"] = release.value().notes.empty() ? nlohmann::ordered_json(nullptr)
                                                  : nlohmann::ordered_json(release.value().notes);
    return CommandAnswer::json(reply.dump());
  }

  CommandAnswer download_and_install(const nlohmann::json& args, PluginCall& call) {
    // Only a non-negative integer handle is accepted; an absent or non-numeric onEvent means no
    // progress events are sent.
    if (!args.is_object() || !args.contains("rid") || !args.at("rid").is_number_unsigned()) {
      return CommandAnswer::error("download_and_install needs the update's handle `rid`");
    }
    const std::uint64_t rid = args.at("rid").get<std::uint64_t>();
    std::optional<std::uint64_t> channel;
    if (args.contains("onEvent") && args.at("onEvent").is_number_unsigned()) {
      channel = args.at("onEvent").get<std::uint64_t>();
    }
    // The entry is copied out so the long download runs without holding the mutex, and other calls
    // can proceed.
    PendingUpdate update;
    {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(rid);
      if (it == pending_.end()) return CommandAnswer::error("Unknown update handle " + std::to_string(rid));
      update = it->second;
    }
    // The key must be there: a check without one never hands out a handle.
    auto config = read_updater_config(settings_);
    if (!config) return CommandAnswer::error(config.error());

    // Events go out only when the page gave a channel; the data field is left out for a null
    // value, as with Finished.
    auto send = [&](const char* event, nlohmann::json data) {
      if (!channel) return;
      nlohmann::json message = {{"event", event}};
      if (!data.is_null()) message["data"] = std::move(data);
      call.send_to_channel(*channel, message);
    };
    bool started = false;
    // Started goes out once, before the first Progress; a total of 0 means unknown and is sent as
    // a null contentLength.
    auto bytes = fetcher_->get(update.release.url, download_limit, [&](std::size_t chunk, std::uint64_t total) {
      if (!started) {
        started = true;
        send("Started", {{"contentLength", total == 0 ? nlohmann::json(nullptr) : nlohmann::json(total)}});
      }
      send("Progress", {{"chunkLength", chunk}});
    });
    if (!bytes) return CommandAnswer::error("Could not download the update: " + bytes.error());
    // When no progress callback ran, as for an empty body, Started is sent here with the body's
    // size so the page still sees Started before Finished.
    if (!started) send("Started", {{"contentLength", bytes.value().size()}});
    send("Finished", nullptr);

    // Nothing is written or run before the signature holds.
    auto verified = verify_minisign(bytes.value(), update.release.signature, config.value().pubkey);
    if (!verified) return CommandAnswer::error("The update's signature is not valid: " + verified.error());
    {
      std::lock_guard lock(mutex_);
      // The handle is dropped once the signature holds, so a repeated call with it answers Unknown
      // update handle even if installing fails.
      pending_.erase(rid);
    }
    auto installed = install(update, bytes.value());
    if (!installed) return CommandAnswer::error(installed.error());
    return CommandAnswer::json("null");
  }

  static ShellResult<void> install(const PendingUpdate& update, const std::string& bytes) {
#ifdef _WIN32
    std::error_code error;
    // The installer is written under the temp directory, named after the release version with a
    // -setup.msi suffix when the URL ends in ".msi", else -setup.exe, and then opened through the
    // shell.
    const auto dir = std::filesystem::temp_directory_path(error) / "vontre-update";
    if (error) return ShellError{error.message()};
    std::filesystem::create_directories(dir, error);
    if (error) return ShellError{error.message()};
    const std::string url = update.release.url;
    const bool msi = url.size() >= 4 && url.substr(url.size() - 4) == ".msi";
    const auto target = dir / ("Vontre-" + update.release.version + (msi ? "-setup.msi" : "-setup.exe"));
    if (!write_whole_file(target, bytes)) return ShellError{"Could not write the verified update"};
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32.
    if (result <= 32) return ShellError{"Could not start the update installer"};
    return {};
#else
    (void)update;
    (void)bytes;
    return ShellError{"The update was downloaded and its signature verified, but installing updates is not "
                      "supported on this platform"};
#endif
  }

  std::unique_ptr<HttpsFetcher> fetcher_;
  nlohmann::ordered_json settings_;
  SemanticVersion current_;
  std::mutex mutex_;
  std::uint64_t next_rid_ = 1;
  std::map<std::uint64_t, PendingUpdate> pending_;
};

class CurlFetcher final : public HttpsFetcher {
 public:
  ShellResult<std::string> get(const std::string& url, std::size_t limit,
                               const std::function<void(std::size_t, std::uint64_t)>& progress) override {
    if (!is_https(url)) return ShellError{"only HTTPS URLs are fetched"};
    // libcurl's global init runs once per process, guarded against concurrent first calls.
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return ShellError{"could not start an HTTPS request"};
    // Sink carries the body, cap and progress callback into the C write callback through
    // CURLOPT_WRITEDATA.
    struct Sink {
      std::string body;
      const std::function<void(std::size_t, std::uint64_t)>* progress;
      CURL* curl;
      std::size_t limit;
      bool too_large = false;
    } sink{{}, &progress, curl, limit};
    char error_text[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // HTTPS only, including each of at most 5 redirects, with peer and host certificate checks.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // HTTP error statuses fail the request, and a transfer slower than 1 byte per second for 60
    // seconds is aborted. NOSIGNAL keeps libcurl from using signals for timeouts.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Vontre updater");
    // Its sockets, like every one of the program, are never inherited by a child.
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION,
                     +[](void*, curlsocktype, curl_sockaddr* address) -> curl_socket_t {
                       return platform::open_private_socket(address->family, address->socktype, address->protocol);
                     });
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // The unary plus turns the captureless lambdas into the plain function pointers that
    // curl_easy_setopt expects.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
      auto* s = static_cast<Sink*>(user);
      const size_t n = size * count;
      // Returning 0 makes libcurl abort the transfer; too_large lets the size error take
      // precedence over libcurl's write error.
      if (s->body.size() + n > s->limit) {
        s->too_large = true;
        return 0;
      }
      s->body.append(data, n);
      if (*s->progress) {
        curl_off_t total = -1;
        // An unknown length reads as -1 and is passed on as 0.
        curl_easy_getinfo(s->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        (*s->progress)(n, total > 0 ? static_cast<std::uint64_t>(total) : 0);
      }
      return n;
    });
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // Checked before rc, because a transfer cut off at the cap also yields a libcurl error.
    if (sink.too_large) return ShellError{"the response is too large"};
    // The error buffer's detailed text is preferred, else libcurl's generic text for the code.
    if (rc != CURLE_OK) return ShellError{error_text[0] != '\0' ? error_text : curl_easy_strerror(rc)};
    return std::move(sink.body);
  }
};

}  // namespace

ShellResult<UpdaterConfig> read_updater_config(const nlohmann::ordered_json& settings) {
  UpdaterConfig config;
  // Non-string and empty endpoints are skipped. The checks below then fail, in order, on no
  // endpoint, no key, a non-HTTPS endpoint, then a key that does not parse.
  if (settings.is_object() && settings.contains("endpoints") && settings.at("endpoints").is_array()) {
    for (const auto& e : settings.at("endpoints")) {
      if (e.is_string() && !e.get<std::string>().empty()) config.endpoints.push_back(e.get<std::string>());
    }
  }
  if (settings.is_object() && settings.contains("pubkey") && settings.at("pubkey").is_string()) {
    config.pubkey = settings.at("pubkey").get<std::string>();
  }
  if (config.endpoints.empty()) {
    return ShellError{"Updates are not configured in this build: no release endpoint was set (VONTRE_UPDATE_ENDPOINT)"};
  }
  if (config.pubkey.empty()) {
    return ShellError{"Updates are not configured in this build: no update public key was set (VONTRE_UPDATE_PUBKEY)"};
  }
  for (const auto& endpoint : config.endpoints) {
    if (!is_https(endpoint)) return ShellError{"The release endpoint is not an HTTPS URL: " + endpoint};
  }
  if (auto key = read_public_key(config.pubkey); !key) return ShellError{key.error()};
  return config;
}

ShellResult<ReleaseInfo> parse_release_manifest(std::string_view text, std::string_view platform_key) {
  // Parsed without exceptions, so malformed text becomes a discarded value.
  const nlohmann::json manifest = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return ShellError{"The release manifest is not a JSON object"};
  auto text_of = [](const nlohmann::json& object, const char* key) -> std::optional<std::string> {
    if (!object.contains(key) || !object.at(key).is_string()) return std::nullopt;
    return object.at(key).get<std::string>();
  };
  ReleaseInfo release;
  auto version = text_of(manifest, "version");
  // The version comes from "version", else from "name"; notes and pub_date default to empty.
  if (!version) version = text_of(manifest, "name");
  if (!version) return ShellError{"The release manifest has no version"};
  release.version = *version;
  release.notes = text_of(manifest, "notes").value_or("");
  release.pub_date = text_of(manifest, "pub_date").value_or("");
  const nlohmann::json* source = &manifest;
  // With a platforms object, the url and signature come from this platform's entry, e.g.
  // platforms["linux-x86_64"], and a missing entry fails. Without one they come from the top
  // level.
  if (manifest.contains("platforms") && manifest.at("platforms").is_object()) {
    const auto& platforms = manifest.at("platforms");
    const std::string key(platform_key);
    if (!platforms.contains(key) || !platforms.at(key).is_object()) {
      return ShellError{"The release manifest has no update for platform " + key};
    }
    source = &platforms.at(key);
  }
  auto url = text_of(*source, "url");
  auto signature = text_of(*source, "signature");
  if (!url || !signature) return ShellError{"The release manifest has no download URL or signature"};
  release.url = *url;
  release.signature = *signature;
  return release;
}

std::string_view updater_platform_key() {
#if defined(_WIN32)
  return "windows-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-x86_64";
#endif
}

ShellResult<void> verify_minisign(std::string_view data, std::string_view signature_text,
                                  std::string_view public_key_text) {
  // sodium_init may be called repeatedly; it reports failure only with a negative value.
  if (sodium_init() < 0) return ShellError{"the signature library could not start"};
  auto key = read_public_key(public_key_text);
  if (!key) return ShellError{key.error()};
  auto text = file_text(signature_text);
  if (!text) return ShellError{"the signature is not valid base64"};
  const auto lines = lines_of(text.value());
  constexpr std::string_view trusted_prefix = "trusted comment: ";
  // A minisign signature file has four lines: a comment, the base64 signature, the trusted comment
  // and the base64 global signature.
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(trusted_prefix)) {
    return ShellError{"the signature is not a minisign signature"};
  }
  auto sig = base64_decode(lines[1]);
  // The 74 decoded bytes are a 2-byte algorithm, an 8-byte key id and a 64-byte signature, sliced
  // below.
  if (!sig || sig.value().size() != 74) return ShellError{"the signature is not a minisign signature"};
  const std::string algorithm = sig.value().substr(0, 2);
  const std::string key_id = sig.value().substr(2, 8);
  const std::string signature = sig.value().substr(10, 64);
  if (algorithm != "ED" && algorithm != "Ed") return ShellError{"the signature uses an unknown algorithm"};
  if (key_id != key.value().key_id) {
    return ShellError{"the signature was made with key " + key_id_text(key_id) + ", not with the update key " +
                      key_id_text(key.value().key_id)};
  }
  bool valid = false;
  // "ED" signs a 64-byte BLAKE2b hash of the file (crypto_generichash_BYTES_MAX long); "Ed" signs
  // the file bytes directly.
  if (algorithm == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    valid = ed25519_verify(signature, hash, sizeof hash, key.value().key);
  } else {
    valid = ed25519_verify(signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           key.value().key);
  }
  if (!valid) return ShellError{"the signature does not match the downloaded file"};

  auto global = base64_decode(lines[3]);
  if (!global || global.value().size() != 64) return ShellError{"the trusted comment signature is malformed"};
  // The global signature covers the file signature followed by the trusted comment's text after
  // its prefix, so an altered trusted comment fails here.
  const std::string trusted = signature + lines[2].substr(trusted_prefix.size());
  if (!ed25519_verify(global.value(), reinterpret_cast<const unsigned char*>(trusted.data()), trusted.size(),
                      key.value().key)) {
    return ShellError{"the trusted comment signature does not match"};
  }
  return {};
}

std::unique_ptr<HttpsFetcher> curl_https_fetcher() { return std::make_unique<CurlFetcher>(); }

// This overload uses the libcurl fetcher; the other one takes any fetcher.
std::unique_ptr<ShellPlugin> updater_plugin() { return updater_plugin(curl_https_fetcher()); }

std::unique_ptr<ShellPlugin> updater_plugin(std::unique_ptr<HttpsFetcher> fetcher) {
  return std::make_unique<UpdaterPlugin>(std::move(fetcher));
}

}  // namespace vontre::shell
