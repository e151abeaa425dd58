// The thread with a stack of a chosen size (start-up's context thread): the
// body runs on another thread whose stack limits, as the system reports them,
// span the size asked for, under the name given; a size the system cannot
// give fails with its error and runs nothing. Runs on Linux and under Wine.
#include "platform/stack_thread.h"

#ifdef _WIN32
#include "platform/windows/win.h"
#else
#include <pthread.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

namespace vontre::platform {
namespace {

constexpr std::size_t kEightMiB = 8u * 1024 * 1024;

// The calling thread's stack, from its lowest to its highest address, in bytes.
std::size_t current_stack_extent() {
#ifdef _WIN32
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return static_cast<std::size_t>(high - low);
#else
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* address = nullptr;
  std::size_t size = 0;
  pthread_attr_getstack(&attr, &address, &size);
  pthread_attr_destroy(&attr);
  return size;
#endif
}

std::string current_thread_name() {
#ifdef _WIN32
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto get_description = reinterpret_cast<GetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get_description == nullptr) return "(GetThreadDescription is missing)";
  PWSTR text = nullptr;
  if (FAILED(get_description(GetCurrentThread(), &text))) return "(no description)";
  std::string name = win::to_utf8(text, wcslen(text));
  LocalFree(text);
  return name;
#else
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
#endif
}

TEST(StackThread, RunsTheBodyOnANamedThreadWhoseStackSpansTheSizeAskedFor) {
  bool ran = false;
  std::size_t extent = 0;
  std::string name;
  std::thread::id id;
  const auto done = run_on_stack_thread(kEightMiB, "vontre-context", [&] {
    ran = true;
    extent = current_stack_extent();
    name = current_thread_name();
    id = std::this_thread::get_id();
  });
  ASSERT_TRUE(done) << done.error();
  ASSERT_TRUE(ran);
  EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(extent, kEightMiB);
  EXPECT_EQ(name, "vontre-context");
}

TEST(StackThread, AStackTheSystemCannotGiveFailsWithItsErrorAndRunsNothing) {
  bool ran = false;
  const auto done = run_on_stack_thread(SIZE_MAX / 2, "vontre-context", [&] { ran = true; });
  ASSERT_FALSE(done);
  EXPECT_FALSE(done.error().empty());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vontre::platform
