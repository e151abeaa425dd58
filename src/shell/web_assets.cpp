/*
 * Serves the web interface files built into the program. Reading an entry binary-searches the
 * sorted asset table by URL path, then streams that entry's Brotli bytes through a decoder into a
 * string. A separate fixed table maps a request path's extension to the content type sent with it.
 */
#include "shell/web_assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace vontre::shell {

const EmbeddedWebAsset* EmbeddedWebAssets::find(std::string_view key) const {
  // std::lower_bound is valid only because entries are sorted by key; it yields the first entry
  // not less than the key, so an exact equality check must follow.
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const EmbeddedWebAsset& entry, std::string_view k) { return entry.key < k; });
  return it != entries.end() && it->key == key ? &*it : nullptr;
}

std::optional<ShellResult<std::string>> EmbeddedWebAssets::read(std::string_view key) const {
  const EmbeddedWebAsset* entry = find(key);
  // A missing key gives none, while an entry that fails to decode gives a ShellError, so callers
  // can tell not-found from corrupt.
  if (entry == nullptr) return std::nullopt;
  return brotli_decompress(entry->brotli);
}

ShellResult<std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return ShellError{"brotli decoder could not be created"};
  std::string out;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Each pass fills a 16384-byte stack buffer and appends the filled part; e.g. 40000 output bytes
  // take three passes (16384, 16384, 7232).
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t buffer[16384];
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
  }
  // Success also requires all input consumed, so bytes after the stream's end fail; the error text
  // is taken before the state is destroyed.
  const bool done = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
  const char* reason = BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state));
  BrotliDecoderDestroyInstance(state);
  if (!done) {
    return ShellError{result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT ? "brotli data is truncated"
                      : result == BROTLI_DECODER_RESULT_SUCCESS       ? "brotli data has trailing bytes"
                                                                      : std::string("brotli data is corrupt: ") + reason};
  }
  return out;
}

std::string_view content_type_for_path(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a directory, so "/v1.2/app" gets the default type;
  // extensions compare case-sensitively, so "/A.PNG" does too.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const std::string_view ext = path.substr(dot + 1);
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {"html", "text/html"},         {"htm", "text/html"},           {"js", "text/javascript"},
      {"mjs", "text/javascript"},    {"css", "text/css"},            {"json", "application/json"},
      {"webmanifest", "application/manifest+json"},                  {"png", "image/png"},
      {"jpg", "image/jpeg"},         {"jpeg", "image/jpeg"},         {"gif", "image/gif"},
      {"webp", "image/webp"},        {"svg", "image/svg+xml"},       {"ico", "image/x-icon"},
      {"woff", "font/woff"},         {"woff2", "font/woff2"},        {"ttf", "font/ttf"},
      {"txt", "text/plain"},         {"map", "application/json"},    {"wasm", "application/wasm"},
  };
  for (const auto& [known, type] : types) {
    if (known == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace vontre::shell
