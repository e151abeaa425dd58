// The window backend of a build without one (Windows, whose WebView2 backend
// is not written yet): the program runs on the headless backend.
#include "shell/backends.h"

namespace vontre::shell {

ShellBackend default_shell_backend() { return ShellBackend::headless; }

ShellResult<std::unique_ptr<ShellApplication>> build_gtk_application(std::unique_ptr<ShellApp>, SetupHook) {
  return ShellError{"this build has no window backend"};
}

}  // namespace vontre::shell
