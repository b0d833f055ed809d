/*
 * Reads figures about a process from /proc, afresh on each call. Memory comes from lines of
 * status, descriptor and thread counts from the entries of a directory, and the state letter from
 * stat. cpuTime adds up the schedstat of the threads and turns to stat only when none could be
 * read. A stat or status file that cannot be opened reads as empty, which ends as nullopt.
 */
#include "tests/support/proc_stats.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/support/file_text.h"

namespace testsupport {
namespace {

std::filesystem::path procDir(int pid) {
  return "/proc/" + std::to_string(pid);
}

// utime and stime are fields 14 and 15 of /proc/<pid>/stat, the 12th and
// 13th after the command name.
constexpr int kFieldsAfterNameBeforeUtime = 11;

// field must include its colon, as the number is parsed from right behind it: stol skips the
// blanks and stops at the unit, so "VmRSS:   1234 kB" gives 1234.
std::optional<long> statusKib(int pid, std::string_view field) {
  std::ifstream status(procDir(pid) / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) {
      return std::stol(line.substr(field.size()));
    }
  }
  return std::nullopt;
}

// The first field of schedstat is the time spent on a CPU, in nanoseconds.
std::optional<std::chrono::nanoseconds> schedstatTime(int pid) {
  std::error_code error;
  std::filesystem::directory_iterator tasks(procDir(pid) / "task", error);
  if (error) {
    return std::nullopt;
  }
  std::chrono::nanoseconds total{0};
  // Tells a total of zero from no reading at all. A thread that ends between the listing and the
  // read is merely left out.
  bool any = false;
  for (const auto& task : tasks) {
    std::ifstream in(task.path() / "schedstat");
    long long on_cpu_ns = 0;
    if (in >> on_cpu_ns) {
      total += std::chrono::nanoseconds(on_cpu_ns);
      any = true;
    }
  }
  return any ? std::optional(total) : std::nullopt;
}

// The fields of /proc/<pid>/stat after the parenthesised command name
// (field 2), which may hold spaces; they start with a space.
std::optional<std::string> statFieldsAfterName(int pid) {
  std::ifstream in(procDir(pid) / "stat");
  std::string line;
  std::getline(in, line);
  // The last parenthesis, as the name may hold one too: "12 (a) b) S 1" gives " S 1".
  const auto name_end = line.rfind(')');
  if (name_end == std::string::npos) {
    return std::nullopt;
  }
  return line.substr(name_end + 1);
}

std::optional<std::chrono::nanoseconds> statTime(int pid) {
  const std::optional<std::string> after_name = statFieldsAfterName(pid);
  if (!after_name) {
    return std::nullopt;
  }
  std::istringstream fields(*after_name);
  std::string skipped;
  // The state is field 3, so the eleven skipped are fields 3 to 13.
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

int entryCount(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) {
    // Keeps a directory that cannot be opened apart from an empty one, which counts 0.
    return -1;
  }
  return static_cast<int>(std::distance(it, std::filesystem::directory_iterator{}));
}

}  // namespace

std::optional<long> residentKib(int pid) {
  return statusKib(pid, "VmRSS:");
}

std::optional<long> peakResidentKib(int pid) {
  return statusKib(pid, "VmHWM:");
}

std::optional<std::chrono::nanoseconds> cpuTime(int pid) {
  if (auto precise = schedstatTime(pid)) {
    return precise;
  }
  return statTime(pid);
}

int openFdCount(int pid) {
  return entryCount(procDir(pid) / "fd");
}

int threadCount(int pid) {
  return entryCount(procDir(pid) / "task");
}

std::optional<char> processState(int pid) {
  const std::optional<std::string> after_name = statFieldsAfterName(pid);
  if (!after_name || after_name->size() < 2) {
    return std::nullopt;
  }
  // Index 0 is the space after the name.
  return (*after_name)[1];
}

std::optional<long> waitingInSyscall(int pid, int tid) {
  const std::string text = readFile(procDir(pid) / "task" / std::to_string(tid) / "syscall");
  if (text.empty() || text.starts_with("running")) {
    return std::nullopt;
  }
  // The line starts with the call's number, and stol stops at the blank behind it. A thread
  // blocked outside a system call has -1 there, which is returned as it is.
  return std::stol(text);
}

}  // namespace testsupport
