// Test helpers: a fresh temporary directory per test and whole-file read/write.
#pragma once

#include "common/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vontre::testing_files {

using TempDir = testing_support::TempDir;

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_all(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

}  // namespace vontre::testing_files
