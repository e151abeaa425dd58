// Construction of the two shell backends (used by ShellBuilder::build).
#pragma once

#include "shell/shell.h"

namespace vontre::shell {

// The headless backend: a main loop thread of its own, no window.
ShellResult<std::unique_ptr<ShellApplication>> build_headless_application(std::unique_ptr<ShellApp> app,
                                                                          SetupHook setup);
// The GTK 3 / WebKitGTK backend: the window "main" on the process's main thread.
ShellResult<std::unique_ptr<ShellApplication>> build_gtk_application(std::unique_ptr<ShellApp> app, SetupHook setup);

}  // namespace vontre::shell
