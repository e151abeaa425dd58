// Installed applications on Windows: the names PowerShell's Get-StartApps lists.
#include "platform/installed_applications.h"

#include "platform/process.h"

namespace vontre::platform {

std::vector<std::string> list_installed_application_names() {
  // Piped output is written in the console's code page unless PowerShell is told
  // to write UTF-8, which is how the names are read.
  auto run = run_and_capture("powershell", {"-NoProfile", "-NonInteractive", "-Command",
                                            "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8; "
                                            "Get-StartApps | Select-Object -ExpandProperty Name"});
  std::vector<std::string> names;
  if (!run) return names;
  const std::string& out = run.value().stdout_bytes;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::size_t stop = end > start && out[end - 1] == '\r' ? end - 1 : end;
    names.push_back(out.substr(start, stop - start));
    start = end + 1;
  }
  return names;
}

}  // namespace vontre::platform
