/*
 * Validates, generates and stores the LAN token. Generation takes each character from the alphabet
 * with an injected UniformDraw, and both loading and setting write through write_token_file, so
 * the file is always created owner-only.
 */
#include "token/lan_token.h"

#include <sodium.h>

#include <cstdio>
#include <system_error>

#include "support/store_file.h"
#include "support/text.h"

namespace vontre {
namespace fs = std::filesystem;

namespace {

std::string invalid_token_message() {
  return "Token must be exactly " + std::to_string(kLanTokenLength) + " characters using A-Z and 0-9 only";
}

bool is_token_byte(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Atomic write; the file is the secret, so only its owner may read it.
Status<IoError> write_token_file(const fs::path& path, std::string_view token) {
  return write_file_atomic(path, token, FileAccess::owner_only);
}

}  // namespace

UniformDraw system_uniform_draw() {
  return [](std::uint32_t upper) -> std::uint32_t {
    // sodium_init runs once, on the first draw; a negative result means failure, and the process
    // aborts instead of drawing from an uninitialised generator.
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
      std::fputs("libsodium could not be initialised\n", stderr);
      std::abort();
    }
    return randombytes_uniform(upper);
  };
}

bool is_valid_lan_token(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  // Bytes are counted, which equals the character count once every byte is checked as ASCII below.
  if (trimmed.size() != kLanTokenLength) return false;
  for (char c : trimmed)
    if (!is_token_byte(c)) return false;
  return true;
}

std::string generate_lan_token(const UniformDraw& draw, std::size_t length) {
  std::string token;
  token.reserve(length);
  for (std::size_t i = 0; i < length; ++i)
    token.push_back(kLanTokenAlphabet[draw(static_cast<std::uint32_t>(kLanTokenAlphabet.size()))]);
  return token;
}

Result<std::string, IoError> load_or_create_lan_token(const fs::path& path) {
  remove_stale_temp_files(path);
  // Any read failure, invalid UTF-8 or invalid content leads to a new token written over the file.
  if (auto text = read_file(path); text && is_valid_utf8(*text)) {
    const std::string_view trimmed = trim_white_space(*text);
    if (is_valid_lan_token(trimmed)) return std::string(trimmed);
  }
  std::string token = generate_lan_token(system_uniform_draw(), kLanTokenLength);
  if (auto written = write_token_file(path, token); !written) return written.propagate();
  return token;
}

Result<std::string, IoError> set_lan_token(const fs::path& path, std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (!is_valid_lan_token(trimmed)) return err(IoError::invalid_input(invalid_token_message()));
  if (auto written = write_token_file(path, trimmed); !written) return written.propagate();
  return std::string(trimmed);
}

}  // namespace vontre
