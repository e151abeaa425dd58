// Child processes on Windows through CreateProcessW. A program named without a
// directory is looked up in the system directories and then the absolute
// entries of PATH, never in the current directory. Each argument is quoted by
// the CommandLineToArgvW rules. A child inherits exactly its standard handles
// (PROC_THREAD_ATTRIBUTE_HANDLE_LIST), never another inheritable handle of ours.
#include "platform/process.h"

#include "platform/windows/win.h"  // first: the other Windows headers need it

#include <objbase.h>
#include <shellapi.h>

#include <vector>

#include "platform/windows_command_line.h"

namespace vontre::platform {
namespace {

using win::os_error_text;
using win::to_wide;

bool is_file(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring system_directory() {
  wchar_t buffer[MAX_PATH];
  UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

std::wstring windows_directory() {
  wchar_t buffer[MAX_PATH];
  UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

bool is_absolute(const std::wstring& dir) {
  return (dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/')) ||
         (dir.size() >= 2 && dir[0] == L'\\' && dir[1] == L'\\');
}

// Directories searched for a bare program name, in order.
std::vector<std::wstring> search_directories() {
  std::vector<std::wstring> dirs;
  std::wstring system = system_directory();
  if (!system.empty()) {
    dirs.push_back(system);
    dirs.push_back(system + L"\\WindowsPowerShell\\v1.0");
  }
  std::wstring windows = windows_directory();
  if (!windows.empty()) dirs.push_back(windows);
  DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size > 0) {
    std::wstring path(size, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find(L';', start);
      if (end == std::wstring::npos) end = path.size();
      std::wstring dir = path.substr(start, end - start);
      if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
      if (is_absolute(dir)) dirs.push_back(dir);  // "." and relative entries would mean the current directory
      start = end + 1;
    }
  }
  return dirs;
}

// The file to run for `program`, or the Win32 error of the lookup.
Result<std::wstring, DWORD> resolve_program(const std::wstring& program) {
  if (program.empty()) return err(static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  std::size_t name_start = program.find_last_of(L"\\/:");
  bool has_directory = name_start != std::wstring::npos;
  std::wstring name = has_directory ? program.substr(name_start + 1) : program;
  bool has_extension = name.find(L'.') != std::wstring::npos;
  std::vector<std::wstring> candidates;
  if (has_directory) {
    candidates.push_back(program);
    if (!has_extension) candidates.push_back(program + L".exe");
  } else {
    for (const auto& dir : search_directories()) {
      std::wstring base = dir;
      if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
      if (has_extension) candidates.push_back(base + program);
      else candidates.push_back(base + program + L".exe");
    }
  }
  for (const auto& candidate : candidates)
    if (is_file(candidate)) return candidate;
  return err(static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : handle_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Creates the process with `std_handles` (input, output, error; inheritable, or
// null) as its only inherited handles. Returns the process information or the error.
Result<PROCESS_INFORMATION, std::string> create(const std::string& program, const std::vector<std::string>& args,
                                                HANDLE std_handles[3]) {
  auto line = build_windows_command_line(program, args);
  if (!line) return err(std::string("nul byte found in provided data"));
  auto resolved = resolve_program(to_wide(program));
  if (!resolved) return err(os_error_text(resolved.error()));
  std::wstring command_line = to_wide(*line);

  std::vector<HANDLE> inherited;
  for (int i = 0; i < 3; ++i)
    if (std_handles[i] != nullptr && std_handles[i] != INVALID_HANDLE_VALUE) inherited.push_back(std_handles[i]);

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  std::vector<char> attribute_storage;
  DWORD flags = 0;
  BOOL inherit = FALSE;
  if (!inherited.empty()) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attribute_storage.resize(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return err(os_error_text(GetLastError()));
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DWORD error = GetLastError();
      DeleteProcThreadAttributeList(attributes);
      return err(os_error_text(error));
    }
    info.lpAttributeList = attributes;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = std_handles[0];
    info.StartupInfo.hStdOutput = std_handles[1];
    info.StartupInfo.hStdError = std_handles[2];
    flags = EXTENDED_STARTUPINFO_PRESENT;  // structural: says the attribute list is there
    inherit = TRUE;
  }
  PROCESS_INFORMATION process{};
  BOOL created = CreateProcessW(resolved.value().c_str(), command_line.data(), nullptr, nullptr, inherit, flags,
                                nullptr, nullptr, &info.StartupInfo, &process);
  DWORD error = GetLastError();
  if (info.lpAttributeList != nullptr) DeleteProcThreadAttributeList(info.lpAttributeList);
  if (!created) return err(os_error_text(error));
  return process;
}

// An inheritable duplicate of one of our standard handles, or null.
HANDLE inheritable_std_handle(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

struct PipeReader {
  HANDLE pipe;
  std::string* sink;
};

DWORD WINAPI drain_pipe(LPVOID parameter) {
  auto* reader = static_cast<PipeReader*>(parameter);
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(reader->pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) reader->sink->append(buffer, n);
  return 0;
}

}  // namespace

Result<int> start_detached(const std::string& program, const std::vector<std::string>& args) {
  Handle std_in(inheritable_std_handle(STD_INPUT_HANDLE));
  Handle std_out(inheritable_std_handle(STD_OUTPUT_HANDLE));
  Handle std_err(inheritable_std_handle(STD_ERROR_HANDLE));
  HANDLE handles[3] = {std_in.get(), std_out.get(), std_err.get()};
  auto created = create(program, args, handles);
  if (!created) return err(created.error());
  CloseHandle(created.value().hThread);
  CloseHandle(created.value().hProcess);  // keeps nothing: the child is never waited for
  return static_cast<int>(created.value().dwProcessId);
}

Result<CapturedRun> run_and_capture(const std::string& program, const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle out_read, out_write, err_read, err_write;
  if (!CreatePipe(out_read.out(), out_write.out(), &inheritable, 0) ||
      !CreatePipe(err_read.out(), err_write.out(), &inheritable, 0))
    return err(os_error_text(GetLastError()));
  SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
  Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                             nullptr));
  if (null_in.get() == INVALID_HANDLE_VALUE) return err(os_error_text(GetLastError()));

  HANDLE handles[3] = {null_in.get(), out_write.get(), err_write.get()};
  auto created = create(program, args, handles);
  out_write.reset();  // the pipes end when the child's copies close
  err_write.reset();
  null_in.reset();
  if (!created) return err(created.error());
  Handle process(created.value().hProcess);
  CloseHandle(created.value().hThread);

  CapturedRun run;
  PipeReader err_reader{err_read.get(), &run.stderr_bytes};
  Handle err_thread(CreateThread(nullptr, 0, drain_pipe, &err_reader, 0, nullptr));
  PipeReader out_reader{out_read.get(), &run.stdout_bytes};
  if (err_thread.get() == nullptr) {
    // No second thread: read standard error after standard output (a child filling
    // the error pipe first could then stall; creating a thread practically never fails).
    drain_pipe(&out_reader);
    drain_pipe(&err_reader);
  } else {
    drain_pipe(&out_reader);
    WaitForSingleObject(err_thread.get(), INFINITE);
  }
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  run.exit_code = static_cast<int>(code);  // the 32 bits read as a signed number
  return run;
}

Status<> open_url(const std::string& url) {
  // Some URL handlers are COM objects; the shell wants an apartment on this thread.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::wstring target = to_wide(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  BOOL opened = ShellExecuteExW(&info);
  DWORD error = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (!opened) return err(os_error_text(error));
  return {};
}

}  // namespace vontre::platform
