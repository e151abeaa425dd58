// Full Unicode lower-casing of UTF-8 text, used where names and component
// errors are compared without regard to letter case.
#pragma once

#include <string>
#include <string_view>

namespace vontre {

// Every character lower-cased by the Unicode rules (U+0130 becomes "i" with a
// combining dot, a final capital sigma becomes "ς"); invalid bytes stay as they are.
std::string unicode_lower(std::string_view text);

}  // namespace vontre
