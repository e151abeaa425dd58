// The foreground window on Windows: GetForegroundWindow, GetWindowThreadProcessId,
// OpenProcess (PROCESS_QUERY_LIMITED_INFORMATION), QueryFullProcessImageNameW,
// CloseHandle, GetWindowTextLengthW and GetWindowTextW, in that order.
#include "platform/foreground_window.h"

#include "platform/windows/win.h"

#include <vector>

namespace vontre::platform {

// Fields stay empty when nothing is in the foreground or a step fails. The executable name and the
// title are filled independently, so either may be present without the other.
ForegroundWindow probe_foreground_window() {
  ForegroundWindow result;
  HWND window = GetForegroundWindow();
  if (window == nullptr) return result;

  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != 0) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process != nullptr) {
      std::vector<wchar_t> image(1024);
      // `size` goes in as the buffer's capacity in characters and comes back as the path length; a
      // longer path fails the query and leaves the name empty.
      DWORD size = 1024;
      BOOL queried = QueryFullProcessImageNameW(process, 0, image.data(), &size);
      CloseHandle(process);
      if (queried && size > 0) {
        std::wstring path(image.data(), size);
        std::size_t slash = path.find_last_of(L"\\/");
        // Keeps what follows the last separator, e.g. "C:\Windows\explorer.exe" gives
        // "explorer.exe". A name without a strict UTF-8 form is dropped.
        std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
        if (auto utf8 = win::to_utf8_strict(name.data(), name.size()); utf8 && !utf8->empty())
          result.executable_name = *utf8;
      }
    }
  }

  int length = GetWindowTextLengthW(window);
  if (length > 0) {
    // One extra slot for the terminating null that GetWindowTextW writes; `copied` does not count
    // it.
    std::vector<wchar_t> title(static_cast<std::size_t>(length) + 1);
    int copied = GetWindowTextW(window, title.data(), length + 1);
    if (copied > 0) result.title = win::to_utf8(title.data(), static_cast<std::size_t>(copied));
  }
  return result;
}

}  // namespace vontre::platform
