// OS error texts on Linux: "message (os error N)".
#pragma once

#include <string>

namespace vontre::platform::linux_os {

std::string os_error_text(int code);

}  // namespace vontre::platform::linux_os
