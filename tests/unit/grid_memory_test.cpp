/*
 * Checks the memory limit and the failure message of a grid resize by running each under lowered
 * resource limits in a forked child. inChildUnder sets the limits in the child only, so the test
 * process keeps its own, and brings back through a pipe the text the body returned or the message
 * of what it threw. The tests then compare plain strings. The expected limit rests on
 * machineMemory, a separate reading of the same figure.
 */
#include "term/platform/grid_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "tests/support/sanitized_build.h"

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kNoLimit = RLIM_INFINITY;

struct Limits {
  std::uint64_t address_space = kNoLimit;
  std::uint64_t data = kNoLimit;
};

// What `body` says, run in a child under the limits, which end with it.
std::string inChildUnder(Limits limits, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) {
    return "pipe failed";
  }
  const pid_t child = ::fork();
  if (child < 0) {
    return "fork failed";
  }
  if (child == 0) {
    ::close(fds[0]);
    const rlimit address_space{limits.address_space, limits.address_space};
    const rlimit data{limits.data, limits.data};
    // Stays as it is if either limit is refused. The child still exits with 0, so this text
    // reaches the comparison and fails it there.
    std::string what = "setrlimit failed";
    if (::setrlimit(RLIMIT_AS, &address_space) == 0 && ::setrlimit(RLIMIT_DATA, &data) == 0) {
      try {
        what = body();
      } catch (const std::exception& e) {
        what = e.what();
      }
    }
    // _exit skips the exit handlers and stream flushing that the child inherited from the test
    // process.
    const auto written = ::write(fds[1], what.data(), what.size());
    ::_exit(written == static_cast<ssize_t>(what.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string what;
  char chunk[256];
  // Reads until end of file, which comes only because the parent has closed its own write end.
  // Waiting for the child before draining could hang both on a full pipe.
  for (ssize_t n = 0; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) {
    what.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "the child failed: " + what;
  }
  return what;
}

// The machine's memory as the kernel reports it, read another way.
std::uint64_t machineMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string name;
  std::uint64_t kib = 0;
  // Skips the unit after each number. If the file can't be opened, kib stays 0, which the caller's
  // ASSERT_GT catches.
  while (meminfo >> name >> kib && name != "MemTotal:") {
    meminfo.ignore(256, '\n');
  }
  return kib * 1024;
}

// Limits and memory past 4 GiB, which a 32-bit size_t would wrap.
TEST(GridMemory, TheLimitIsTheLeastOfTheMachineAndTheProcessLimitsIn64Bits) {
  if (testsupport::kSanitizedBuild) {
    GTEST_SKIP() << "a sanitizer's own mappings do not fit under the limits";
  }
  const std::uint64_t machine = machineMemory();
  ASSERT_GT(machine, 0U);
  const Limits rows[] = {
      {},
      {.address_space = 6 * kGiB},
      {.data = 5 * kGiB},
      {.address_space = 6 * kGiB, .data = 5 * kGiB},
  };
  for (const Limits& limits : rows) {
    SCOPED_TRACE(testing::Message() << limits.address_space << " " << limits.data);
    // An unset limit is the largest value, so it drops out of the minimum. Wrapped to 32 bits, 6
    // GiB would read as 2 GiB.
    const std::uint64_t want = std::min({machine, limits.address_space, limits.data});
    EXPECT_EQ(inChildUnder(limits, [] { return std::to_string(term::memoryLimit()); }),
              std::to_string(want));
  }
}

// Under an address-space limit of 1 GiB: the largest size a terminal can
// report is beyond it and named; a grid just within it fails all the same,
// for the process's own mappings, and that is memory running out.
TEST(GridMemory, AFailedResizeBlamesTheSizeOnlyBeyondTheLimit) {
  if (testsupport::kSanitizedBuild) {
    GTEST_SKIP() << "a sanitizer's own mappings do not fit under the limit";
  }
  constexpr int kWidth = 8192;
  // Whole rows that fit in 1023 MiB, rounded down, so the cells alone stay under the 1 GiB limit.
  constexpr int kJustWithin = static_cast<int>((kGiB - kMiB) / (kWidth * sizeof(term::Cell)));
  struct Row {
    int width;
    int height;
    // The exception's text, or the size when the resize succeeds.
    std::string what;
  };
  const Row rows[] = {
      {65535, 65535, "the terminal is too large: 65535x65535 cells"},
      {kWidth, kJustWithin, std::bad_alloc().what()},
      {80, 24, "80x24"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << "x" << row.height);
    EXPECT_EQ(inChildUnder({.address_space = kGiB},
                           [&row] {
                             term::CellBuffer grid;
                             term::resizeGrid(grid, row.width, row.height);
                             return std::to_string(grid.width()) + "x" +
                                    std::to_string(grid.height());
                           }),
              row.what);
  }
}

}  // namespace
