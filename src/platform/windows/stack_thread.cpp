#include "platform/stack_thread.h"

#include "platform/windows/win.h"

namespace vontre::platform {
namespace {

struct ThreadStart {
  const char* name;
  const std::function<void()>* body;
};

// SetThreadDescription came with Windows 10 version 1607: looked up, so the
// program still starts where it is missing.
void name_current_thread(const char* name) {
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  const auto set_description =
      reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set_description != nullptr) set_description(GetCurrentThread(), win::to_wide(name).c_str());
}

DWORD WINAPI thread_entry(LPVOID arg) {
  const auto* start = static_cast<const ThreadStart*>(arg);
  name_current_thread(start->name);
  (*start->body)();
  return 0;
}

}  // namespace

Status<> run_on_stack_thread(std::size_t stack_bytes, const char* name, const std::function<void()>& body) {
  ThreadStart start{name, &body};
  // The size is the stack's reservation (not its first commit), as for the main thread.
  HANDLE thread = CreateThread(nullptr, stack_bytes, thread_entry, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return err(win::os_error_text(GetLastError()));
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace vontre::platform
