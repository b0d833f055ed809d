/*
 * Reads a process's CPU time and peak memory from text files under /proc. CpuTime adds up the
 * schedstat figures of the process's threads and turns to the stat file only when no thread gave a
 * number. PeakResidentKib scans the status file for one line. When no number can be read the
 * result is nullopt, not zero.
 */
#include "bench/compare/proc_stats.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ptymeasure {
namespace {

constexpr const char* kPeakResidentKey = "VmHWM:";
// utime and stime are fields 14 and 15 of /proc/<pid>/stat, counted after
// the parenthesised command name (field 2), which may hold spaces.
constexpr int kFieldsAfterNameBeforeUtime = 11;

std::filesystem::path procDir(pid_t pid) {
  return std::filesystem::path("/proc") / std::to_string(pid);
}

// The first field of schedstat is the time spent on a CPU, in nanoseconds.
std::optional<std::chrono::nanoseconds> schedstatTime(pid_t pid) {
  std::error_code error;
  std::filesystem::directory_iterator tasks(procDir(pid) / "task", error);
  if (error) {
    return std::nullopt;
  }
  std::chrono::nanoseconds total{0};
  bool any = false;
  for (const auto& task : tasks) {
    std::ifstream in(task.path() / "schedstat");
    long long on_cpu_ns = 0;
    // A thread can end between the listing and this open; its file then yields no number and the
    // thread is skipped.
    if (in >> on_cpu_ns) {
      total += std::chrono::nanoseconds(on_cpu_ns);
      any = true;
    }
  }
  return any ? std::optional(total) : std::nullopt;
}

std::optional<std::chrono::nanoseconds> statTime(pid_t pid) {
  std::ifstream in(procDir(pid) / "stat");
  std::string line;
  std::getline(in, line);
  // The last ')' is sought because the name may itself contain one.
  const auto name_end = line.rfind(')');
  if (name_end == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream fields(line.substr(name_end + 1));
  std::string skipped;
  for (int i = 0; i < kFieldsAfterNameBeforeUtime; ++i) {
    fields >> skipped;
  }
  long long user_ticks = 0;
  long long system_ticks = 0;
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (!(fields >> user_ticks >> system_ticks) || ticks_per_second <= 0) {
    return std::nullopt;
  }
  const std::chrono::nanoseconds tick = std::chrono::seconds(1) / ticks_per_second;
  return tick * (user_ticks + system_ticks);
}

}  // namespace

std::optional<std::chrono::nanoseconds> CpuTime(pid_t pid) {
  if (auto precise = schedstatTime(pid)) {
    return precise;
  }
  return statTime(pid);
}

std::optional<long> PeakResidentKib(pid_t pid) {
  std::ifstream in(procDir(pid) / "status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(kPeakResidentKey)) {
      std::istringstream value(line.substr(std::string(kPeakResidentKey).size()));
      long kib = 0;
      // Extraction skips the blanks and stops before the unit, so "VmHWM:  5120 kB" gives 5120.
      if (value >> kib) {
        return kib;
      }
    }
  }
  // A process that has exited but is not yet reaped has no such line, so ask while it still runs.
  return std::nullopt;
}

}  // namespace ptymeasure
