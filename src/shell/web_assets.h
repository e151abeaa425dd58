// The web user interface's built files, compressed with Brotli at build time and
// built into the program, keyed by URL path ("/index.html" among them).
#pragma once

#include "shell/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vontre::shell {

struct EmbeddedWebAsset {
  std::string_view key;                 // URL path with a leading "/"
  std::span<const std::uint8_t> brotli; // the file's bytes, Brotli-compressed
};

// The table generated from web/dist when the program is built (empty when the
// web app was not built). Entries are sorted by key.
struct EmbeddedWebAssets {
  std::span<const EmbeddedWebAsset> entries;

  std::size_t size() const { return entries.size(); }
  const EmbeddedWebAsset* find(std::string_view key) const;
  // Looks the key up and decompresses it; none when there is no such entry.
  std::optional<ShellResult<std::string>> read(std::string_view key) const;
};

// The table built into this program.
EmbeddedWebAssets embedded_web_assets();

// Decompresses one Brotli stream.
ShellResult<std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

// The content type the shell gives a file, by its extension.
std::string_view content_type_for_path(std::string_view path);

}  // namespace vontre::shell
