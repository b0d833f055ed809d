#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/debug_log.h"
#include "tests/support/file_text.h"

namespace testsupport {

// The log lines of building the default machine, two rows of four.
inline constexpr std::string_view kModelBuildTrace =
    "PreAdd: 0\nPostAdd: 1\n"
    "Add Node (0): 1\nAdding node to row 0\nAdd Node (0): 1\nAdding node to row 0\n"
    "Add Node (0): 1\nAdding node to row 0\nAdd Node (0): 1\nAdding node to row 0\n"
    "PreAdd: 1\nPostAdd: 2\n"
    "Add Node (1): 2\nAdding node to row 1\nAdd Node (1): 2\nAdding node to row 1\n"
    "Add Node (1): 2\nAdding node to row 1\nAdd Node (1): 2\nAdding node to row 1\n";

// The log lines of one draw of the default machine on the main screen.
inline constexpr std::string_view kDrawTrace =
    "Node Row: 0\nNode Col: 0\nNode Col: 1\nNode Col: 2\nNode Col: 3\n"
    "Node Row: 1\nNode Col: 0\nNode Col: 1\nNode Col: 2\nNode Col: 3\n";

// The log the program writes in dir; empty when there is none.
inline std::string readLog(const std::filesystem::path& dir = ".") {
  return readFile(dir / vornsim::kLogPath);
}

// The number of draws when log is the build block followed by whole draw
// groups and nothing else; none otherwise.
inline std::optional<long> drawsInLog(std::string_view log) {
  if (!log.starts_with(kModelBuildTrace)) {
    return std::nullopt;
  }
  log.remove_prefix(kModelBuildTrace.size());
  long draws = 0;
  while (log.starts_with(kDrawTrace)) {
    log.remove_prefix(kDrawTrace.size());
    ++draws;
  }
  if (!log.empty()) {
    return std::nullopt;
  }
  return draws;
}

}  // namespace testsupport
