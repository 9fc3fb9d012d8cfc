#pragma once
// The project tests' temporary folder and whole-file reads and writes.
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace ksrn::test {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void spit(const std::filesystem::path& p, const std::string& content) {
  std::ofstream(p, std::ios::binary) << content;
}

}  // namespace ksrn::test
