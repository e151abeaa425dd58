// The path of the running executable.
#pragma once

#include <filesystem>

#include "support/result.h"

namespace vontre::platform {

// Linux: /proc/self/exe. Windows: GetModuleFileNameW of the process's image.
Result<std::filesystem::path> current_executable_path();

}  // namespace vontre::platform
