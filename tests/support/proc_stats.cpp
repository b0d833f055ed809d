#include "tests/support/proc_stats.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {
namespace {

std::filesystem::path procDir(int pid) {
  return "/proc/" + std::to_string(pid);
}

int entryCount(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) {
    return -1;
  }
  return static_cast<int>(std::distance(it, std::filesystem::directory_iterator{}));
}

}  // namespace

std::optional<long> residentKib(int pid) {
  std::ifstream status(procDir(pid) / "status");
  constexpr std::string_view kField = "VmRSS:";
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(kField)) {
      return std::stol(line.substr(kField.size()));
    }
  }
  return std::nullopt;
}

int openFdCount(int pid) {
  return entryCount(procDir(pid) / "fd");
}

int threadCount(int pid) {
  return entryCount(procDir(pid) / "task");
}

std::optional<char> processState(int pid) {
  std::ifstream stat(procDir(pid) / "stat");
  std::string line;
  if (!std::getline(stat, line)) {
    return std::nullopt;
  }
  // The state follows the parenthesised command name, which may hold spaces.
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) {
    return std::nullopt;
  }
  return line[close + 2];
}

}  // namespace testsupport
