#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/program_pane.h"

namespace testsupport {

// A script beside the pane's working directory that runs the program.
inline std::string writeLauncher(const ProgramPane& pane, const std::string& script) {
  const std::filesystem::path launcher = pane.workDir().parent_path() / "launcher";
  std::ofstream(launcher) << script;
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  return launcher.string();
}

}  // namespace testsupport
