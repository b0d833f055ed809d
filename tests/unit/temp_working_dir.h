#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_working_dir.h"

namespace vornsim_test {

using TempWorkingDir = testsupport::TempWorkingDir;

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string readLog() {
  return readFile("vornsim_log");
}

}  // namespace vornsim_test
