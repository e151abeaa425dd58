// Setting and restoring environment variables in tests, on POSIX and Windows.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include <stdlib.h>

namespace vontre::testing_support {

// Sets `name` to `value`, or removes it when the value is none. On Windows an
// empty value removes the variable, as the C runtime does.
inline void set_env(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  ::_putenv_s(name, value ? value->c_str() : "");
#else
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
#endif
}

inline void unset_env(const char* name) { set_env(name, std::nullopt); }

// Sets a variable for the scope and restores its old value (or absence) at scope end.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set_env(name, value);
  }
  ~ScopedEnv() { set_env(name_.c_str(), old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace vontre::testing_support
