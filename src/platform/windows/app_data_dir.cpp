// The application data directory on Windows: the roaming AppData folder.
#include "platform/app_data_dir.h"

#include "platform/windows/win.h"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

namespace vontre::platform {

// Returns the roaming AppData folder joined with `identifier` converted to UTF-16; the directory
// is neither created nor checked here.
Result<std::filesystem::path> application_data_dir(const std::string& identifier) {
  PWSTR folder = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  if (FAILED(hr)) {
    if (folder != nullptr) CoTaskMemFree(folder);
    return err("could not find the roaming AppData folder: " + win::os_error_text(static_cast<DWORD>(hr)));
  }
  std::filesystem::path path(folder);
  // The shell allocates `folder` with the COM task allocator, so it is freed on both paths, here
  // only after `path` has copied it.
  CoTaskMemFree(folder);
  return path / std::filesystem::path(win::to_wide(identifier));
}

}  // namespace vontre::platform
