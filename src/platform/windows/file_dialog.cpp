// The open-file dialog on Windows: the common dialog's GetOpenFileNameW.
#include "platform/file_dialog.h"

#include "platform/windows/win.h"

#include <commdlg.h>

#include <vector>

namespace vontre::platform {

std::optional<std::string> pick_file(const std::string& title) {
  std::vector<wchar_t> file(32768, L'\0');
  std::wstring wide_title = win::to_wide(title);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = wide_title.c_str();
  // OFN_NOCHANGEDIR: the dialog must not move the program's working directory,
  // which every child process inherits.
  dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;  // cancelled (or the dialog failed)
  std::size_t length = 0;
  while (length < file.size() && file[length] != L'\0') ++length;
  return win::to_utf8(file.data(), length);
}

}  // namespace vontre::platform
