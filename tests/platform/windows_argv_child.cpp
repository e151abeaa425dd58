// A child for the Windows process tests: writes each argument it received (as
// CommandLineToArgvW splits its command line) in brackets on a line of standard
// output, "err" on standard error, and exits with the number of arguments.
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

int main() {
  _setmode(_fileno(stdout), _O_BINARY);
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return -1;
  std::string out;
  for (int i = 1; i < count; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8.data(), size, nullptr, nullptr);
    out += "[" + utf8 + "]\n";
  }
  LocalFree(argv);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputs("err", stderr);
  return count - 1;
}
