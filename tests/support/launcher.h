#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/program_pane.h"

namespace testsupport {

// A script in dir, "launcher", that runs the program; returns its path.
inline std::string writeLauncher(const std::filesystem::path& dir, const std::string& script) {
  const std::filesystem::path launcher = dir / "launcher";
  std::ofstream(launcher) << script;
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  return launcher.string();
}

// The same beside the pane's working directory.
inline std::string writeLauncher(const ProgramPane& pane, const std::string& script) {
  return writeLauncher(pane.workDir().parent_path(), script);
}

}  // namespace testsupport
