// The GTK 3 / WebKitGTK backend.
#include "shell/backends.h"

namespace vontre::shell {

ShellBackend default_shell_backend() { return ShellBackend::headless; }

ShellResult<std::unique_ptr<ShellApplication>> build_gtk_application(std::unique_ptr<ShellApp>, SetupHook) {
  return ShellError{"the desktop window is not available in this build"};
}

}  // namespace vontre::shell
