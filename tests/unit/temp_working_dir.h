/*
 * Lets unit tests read the log through a path relative to the working directory.
 */
#pragma once

#include <string>

#include "tests/support/file_text.h"
#include "tests/support/temp_working_dir.h"

namespace vornsim_test {

using TempWorkingDir = testsupport::TempWorkingDir;

using testsupport::readFile;

inline std::string readLog() {
  return readFile("vornsim_log");
}

}  // namespace vornsim_test
