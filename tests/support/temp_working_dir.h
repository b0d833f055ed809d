#pragma once

#include <filesystem>
#include <system_error>

#include "tests/support/temp_dir.h"

namespace testsupport {

// Runs the code in its scope inside a fresh temporary directory (the debug
// log is resolved against the working directory); goes back and removes it
// after. Header-only so benchmarks can use it without the test libraries.
class TempWorkingDir {
 public:
  TempWorkingDir() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
  }
  ~TempWorkingDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  TempWorkingDir(const TempWorkingDir&) = delete;
  TempWorkingDir& operator=(const TempWorkingDir&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  std::filesystem::path previous_;
  TempDir dir_;  // removed after the destructor has gone back to previous_
};

}  // namespace testsupport
