// The LAN access token: the secret a remote client presents before the LAN
// server accepts it. Six characters A-Z or 0-9, kept in lan-token.txt; loading
// (or creating) it at start-up, setting a token the user chose, and generating
// one with unbiased draws from the system's CSPRNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/io_error.h"
#include "support/result.h"

namespace vontre {

inline constexpr std::size_t kLanTokenLength = 6;
inline constexpr std::string_view kLanTokenAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Draws a number uniformly from 0 to upper - 1.
using UniformDraw = std::function<std::uint32_t(std::uint32_t upper)>;

// libsodium's randombytes_uniform (no modulo bias), seeded by the OS.
UniformDraw system_uniform_draw();

// Trimmed, exactly kLanTokenLength bytes, each A-Z or 0-9.
bool is_valid_lan_token(std::string_view text);

// The token of the file (trimmed) when it holds a valid one; otherwise a new
// token written over it. Fails only when the directory or file cannot be written.
Result<std::string, IoError> load_or_create_lan_token(const std::filesystem::path& path);

// Writes the trimmed text when it is a valid token and returns it; an invalid
// text is an invalid_input error and nothing is written.
Result<std::string, IoError> set_lan_token(const std::filesystem::path& path, std::string_view text);

// `length` characters of the alphabet, each drawn uniformly.
std::string generate_lan_token(const UniformDraw& draw, std::size_t length);

}  // namespace vontre
