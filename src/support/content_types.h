// Media content types: the file-extension to MIME-type table of the media
// library and the declared-type to stored-extension table of uploads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vontre {

// The MIME type of a file extension (the text after the last "."), compared
// with ASCII letters lower-cased; "application/octet-stream" for any other
// extension or none (empty).
std::string mime_type_for_extension(std::string_view extension);

// The stored extension of an upload's declared media type, compared whole
// (the caller trims and lower-cases it); none for a type outside the table.
std::optional<std::string> extension_for_media_type(std::string_view media_type);

}  // namespace vontre
