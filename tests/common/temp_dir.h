// A fresh directory under the test temp root, removed with its contents at scope end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace vontre::testing_support {

// Owns a uniquely named directory under the gtest temp root: the constructor creates it, the
// destructor deletes it with everything inside, and copying is deleted so that only one object
// removes it.
class TempDir {
 public:
  TempDir() {
    const std::filesystem::path root(::testing::TempDir());
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "vontre-%08x%08x", random(), random());
      path_ = root / name;
      std::error_code ec;
      // create_directory returns false with no error when the name already exists, so the loop
      // tries a fresh random name.
      if (std::filesystem::create_directory(path_, ec)) break;
      // Any other error, or 101 collisions, ends the loop with an exception.
      if (ec || attempt == 100) throw std::system_error(ec, "cannot create a temporary directory in " + root.string());
    }
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a failed removal leaves the
    // directory behind.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }
  // Empties the directory.
  void reset() const {
    // Unlike the destructor, this throws on failure.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  // The sorted file names in the directory.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // Only the top level is listed, subdirectories included, and the iteration order is
    // unspecified, hence the sort.
    for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace vontre::testing_support
