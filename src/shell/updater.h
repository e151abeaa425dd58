// The self-updater: the "updater" plugin (check for a strictly newer release at
// the configured HTTPS endpoint, download it over HTTPS, verify its minisign
// signature, then install), and the minisign verification it relies on.
#pragma once

#include "shell/plugin.h"
#include "shell/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vontre::shell {

// The updater's settings, read from the context's "updater" plugin entry.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a two-line minisign public-key file
};
ShellResult<UpdaterConfig> read_updater_config(const nlohmann::ordered_json& settings);

// A release offered by the endpoint's manifest.
struct ReleaseInfo {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // base64 of a minisign signature file
};
// Reads a release manifest ("version" or "name", "notes", "pub_date", and
// "url"/"signature" either direct or under "platforms"[platform_key]).
ShellResult<ReleaseInfo> parse_release_manifest(std::string_view text, std::string_view platform_key);
// The platform key of this build ("linux-x86_64", "windows-x86_64", ...).
std::string_view updater_platform_key();

// Verifies `data` against a minisign signature file text with the public key
// (both given as their file texts, or as base64 of those texts). Checks the key
// id, the signature (Ed25519 over BLAKE2b-512 for "ED", over the data for "Ed")
// and the global signature over the trusted comment.
ShellResult<void> verify_minisign(std::string_view data, std::string_view signature_text,
                                  std::string_view public_key_text);

// How the updater fetches: HTTPS only, redirects included.
struct HttpsFetcher {
  virtual ~HttpsFetcher() = default;
  // Fails once the body grows past limit bytes; progress(chunk_bytes,
  // content_length or 0) after each received chunk.
  virtual ShellResult<std::string> get(const std::string& url, std::size_t limit,
                                       const std::function<void(std::size_t, std::uint64_t)>& progress) = 0;
};
std::unique_ptr<HttpsFetcher> curl_https_fetcher();

std::unique_ptr<ShellPlugin> updater_plugin();
// With a fetcher of the caller's (tests).
std::unique_ptr<ShellPlugin> updater_plugin(std::unique_ptr<HttpsFetcher> fetcher);

}  // namespace vontre::shell
