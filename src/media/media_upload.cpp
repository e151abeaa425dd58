/*
 * Turns a base64 data URL into a new file below the media root and returns its MediaAsset record.
 * save_media_asset_from_data_url parses the URL, checks syntax, media type and decoded size with
 * base64_decoded_length before allocating anything, decodes with libsodium, then builds a stored
 * name from the slug of the uploaded stem, the time, a random number and an extension.
 * write_new_file creates each candidate name exclusively, and a name clash retries with a new
 * random number. The MediaUploadNaming passed in supplies the time and the randomness, so a caller
 * can fix both.
 */
#include "media/media_upload.h"

#include "support/file_os.h"
#include "support/store_file.h"

#include <sodium.h>
#include <utf8proc.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/text.h"
#include "support/content_types.h"

namespace vontre {
namespace {

namespace fs = std::filesystem;

// Name clashes tolerated per upload; the clash on the 32nd name is returned to the caller as
// already_exists.
constexpr int kNameAttempts = 32;

bool is_base64_symbol(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  return c == '+' ? 62 : 63;
}

// The decoded length of strict, padded base64 text, without decoding it:
// nothing when the length, an alphabet symbol, the padding or the unused
// low bits of the last symbol are wrong.
std::optional<std::size_t> base64_decoded_length(std::string_view text) {
  // Strict padded base64 comes in groups of 4 symbols, so any other length is rejected; an empty
  // text decodes to 0 bytes and is refused later as an empty payload.
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return 0;
  std::size_t pads = 0;
  // At most two '=' are counted as padding; any further '=' stays among the symbols and fails the
  // alphabet check, e.g. "A===".
  if (text.back() == '=') pads = text[text.size() - 2] == '=' ? 2 : 1;
  const std::string_view symbols = text.substr(0, text.size() - pads);
  for (const char c : symbols) {
    if (!is_base64_symbol(c)) return std::nullopt;
  }
  if (pads > 0) {
    // One pad means the last symbol carries 2 bits beyond the decoded bytes, two pads 4 bits, and
    // these must be zero. Example "QUI=": 'I' is 8, 8 & 0x03 is 0, so the length is 4 / 4 * 3 - 1
    // = 2.
    const int unused_bits_mask = pads == 1 ? 0x03 : 0x0F;
    if ((base64_value(symbols.back()) & unused_bits_mask) != 0) return std::nullopt;
  }
  return text.size() / 4 * 3 - pads;
}

// The path components of an uploaded name ("/" and "\" both separate); the
// last one, or nothing when there is none or it is "..".
std::optional<std::string_view> last_component(std::string_view name) {
  std::optional<std::string_view> last;
  std::size_t start = 0;
  // The <= lets the piece after the last separator be read; empty pieces and "." are skipped, so
  // "a/b/" gives "b".
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view piece = name.substr(start, end - start);
    if (!piece.empty() && piece != ".") last = piece;
    start = end + 1;
  }
  // Only a final ".." is rejected, e.g. "dir/.." gives nothing; earlier components are dropped
  // anyway.
  if (last && *last == "..") return std::nullopt;
  return last;
}

struct NameParts {
  std::string stem;
  std::optional<std::string> extension;  // after trimming and lower-casing
};

NameParts split_upload_name(std::string_view file_name) {
  const auto component = last_component(file_name);
  if (!component) return {"asset", std::nullopt};
  const std::size_t dot = component->rfind('.');
  // A leading dot as in ".bashrc", or no dot, keeps the whole component as the stem with no
  // extension. Example "x/Photo.JPG " gives stem "Photo" and extension "jpg".
  if (dot == std::string_view::npos || dot == 0) return {std::string(*component), std::nullopt};
  return {std::string(component->substr(0, dot)), ascii_lower(trim_white_space(component->substr(dot + 1)))};
}

bool is_ascii_alnum(std::string_view text) {
  for (const char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Each code point maps to a lower-case ASCII letter, digit, '-' or '_'; anything else, including a
// byte utf8proc cannot decode (which advances one byte), becomes '-'. Leading and trailing '-' are
// cut and inner runs kept: "My Photo!" gives "my-photo", a stem of only symbols gives "asset".
std::string slug(std::string_view stem) {
  std::string out;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(stem.data());
  std::size_t i = 0;
  while (i < stem.size()) {
    utf8proc_int32_t c = 0;
    const auto n = utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(stem.size() - i), &c);
    i += n > 0 ? static_cast<std::size_t>(n) : 1;
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('-');
    }
  }
  const std::size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return "asset";
  return out.substr(first, out.find_last_not_of('-') + 1 - first);
}

// Creates `path` exclusively and writes `bytes`; a file that cannot be written
// whole is removed again. IoErrorKind::already_exists reports a name clash.
Status<IoError> write_new_file(const fs::path& path, const std::vector<unsigned char>& bytes) {
  const FileWriteGuard guard;
  auto written =
      write_file_synced(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // A clash leaves the existing file alone, since it belongs to another writer; any other failure
  // removes the partial file so no truncated asset stays in the library.
  if (!written && written.error().kind != IoErrorKind::already_exists) {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  return written;
}

}  // namespace

MediaUploadNaming system_media_upload_naming() {
  return {
      [] {
        // randombytes_uniform needs libsodium initialised, and a failed init aborts the process.
        // randombytes_uniform(9000) yields 0..8999, so the result is 1000..9999.
        if (sodium_init() < 0) std::abort();
        return 1000 + randombytes_uniform(9000);
      },
      [] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        // A clock set before 1970 gives a negative count, stored as 0.
        return ms < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(ms);
      },
  };
}

Result<MediaAsset, IoError> save_media_asset_from_data_url(const fs::path& root, std::string_view file_name,
                                                       std::string_view data_url,
                                                       std::optional<std::string_view> folder_path) {
  return save_media_asset_from_data_url(root, file_name, data_url, folder_path, system_media_upload_naming());
}

Result<MediaAsset, IoError> save_media_asset_from_data_url(const fs::path& root, std::string_view file_name,
                                                       std::string_view data_url,
                                                       std::optional<std::string_view> folder_path,
                                                       const MediaUploadNaming& naming) {
  std::error_code ec;
  // The root is created first, so an upload into a fresh library succeeds.
  fs::create_directories(root, ec);
  if (ec) return err(IoError::from_error_code(ec));

  if (!data_url.starts_with("data:")) return err(IoError::invalid_input("Invalid data URL payload."));
  const std::string_view rest = data_url.substr(5);
  const std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return err(IoError::invalid_input("Data URL payload is malformed."));
  // Example "data:image/png;base64,QUI=": header "image/png;base64", payload "QUI=", and the
  // declared type is the text before the first ';', trimmed and lower-cased, here "image/png".
  const std::string_view header = rest.substr(0, comma);
  const std::string_view payload = trim_white_space(rest.substr(comma + 1));
  // ";base64" may appear anywhere in the header.
  if (header.find(";base64") == std::string_view::npos) {
    return err(IoError::invalid_input("Only base64 data URLs are supported."));
  }
  const std::string declared_type = ascii_lower(trim_white_space(header.substr(0, header.find(';'))));

  // Length, type and size are settled before anything is decoded.
  const auto decoded_length = base64_decoded_length(payload);
  // Syntax is checked before the type, so a bad payload reports invalid base64 even when its type
  // is also wrong.
  if (!decoded_length) return err(IoError::invalid_input("Data URL is not valid base64."));
  if (!declared_type.starts_with("image/") && !declared_type.starts_with("video/")) {
    return err(IoError::invalid_input("Only image/* and video/* assets are supported."));
  }
  if (*decoded_length == 0) return err(IoError::invalid_input("Asset payload is empty."));
  // The limit applies to the computed decoded length, before any buffer is allocated.
  if (*decoded_length > kMaxMediaUploadBytes) return err(IoError::invalid_input("Asset exceeds max size of 80 MB."));

  std::vector<unsigned char> bytes(*decoded_length);
  std::size_t actual = 0;
  // The buffer is sized from the computed length and libsodium must fill it exactly; a mismatch
  // counts as invalid base64.
  if (sodium_base642bin(bytes.data(), bytes.size(), payload.data(), payload.size(), nullptr, &actual, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      actual != bytes.size()) {
    return err(IoError::invalid_input("Data URL is not valid base64."));
  }

  NameParts name = split_upload_name(file_name);
  std::string extension;
  // The uploaded extension wins when it is non-empty ASCII letters and digits; otherwise the
  // declared type chooses one, and a type with no known extension is refused.
  if (name.extension && !name.extension->empty() && is_ascii_alnum(*name.extension)) {
    extension = *name.extension;
  } else if (auto from_type = extension_for_media_type(declared_type)) {
    extension = *from_type;
  } else {
    return err(IoError::invalid_input("Could not determine file extension for this media type."));
  }
  const std::string stored_slug = slug(name.stem);

  fs::path target = root;
  // No folder stores at the root; a given folder must normalise, and a normalised "" also means
  // the root.
  if (folder_path) {
    const auto folder = normalize_media_folder_path(*folder_path);
    if (!folder) return err(IoError::invalid_input("Folder path is invalid."));
    if (!folder->empty()) target /= *folder;
  }
  fs::create_directories(target, ec);
  if (ec) return err(IoError::from_error_code(ec));

  // The time is read once, so every attempt shares it and only the random number changes. With
  // now_ms 1234, random 4821 and stem "My Photo" as png, the name is "my-photo-1234-4821.png".
  const std::string millis = std::to_string(naming.now_ms());
  for (int attempt = 0;; ++attempt) {
    const std::string stored_name =
        stored_slug + "-" + millis + "-" + std::to_string(naming.random_number()) + "." + extension;
    const fs::path path = target / stored_name;
    auto written = write_new_file(path, bytes);
    // A clash retries until kNameAttempts names have been tried; the last clash and every other
    // failure are returned.
    if (!written && written.error().kind == IoErrorKind::already_exists && attempt + 1 < kNameAttempts) continue;
    if (!written) return err(std::move(written).error());
    // The record is built from the written file relative to root, so its id includes the folder.
    return media_asset_from_path(root, path);
  }
}

}  // namespace vontre
