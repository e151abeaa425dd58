#include "platform/linux/os_error.h"

#include <string.h>

namespace vontre::platform::linux_os {

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r: returns the message, not always in `buffer`.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

}  // namespace vontre::platform::linux_os
