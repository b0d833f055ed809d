#include "term/cell_buffer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "tests/support/sanitized_build.h"

namespace {

constexpr term::Cell kMarked{U'x', 1, 2};

// The fill copies what it has filled so far onto the rest, so the sizes
// where the last copy is short are the ones to check; every cell, the last
// included, takes the value.
TEST(CellBuffer, FillReachesEveryCellWhateverTheSize) {
  const std::pair<int, int> sizes[] = {{0, 0}, {1, 1}, {3, 1}, {5, 1}, {7, 3}, {80, 24}, {201, 61}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    term::CellBuffer cells(width, height);
    cells.fill(kMarked);
    for (const term::Cell& cell : cells.cells()) {
      ASSERT_EQ(cell, kMarked);
    }
    EXPECT_EQ(cells.cells().size(),
              static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  }
}

// Beyond what a vector can hold, so it fails without allocating.
TEST(CellBuffer, AGridTooLargeToHoldSaysSoAndKeepsTheOldOne) {
  term::CellBuffer cells(3, 2);
  cells.fill(kMarked);
  const term::CellBuffer before = cells;
  try {
    cells.reset(INT_MAX, INT_MAX);
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the terminal is too large: 2147483647x2147483647 cells");
  }
  EXPECT_EQ(cells, before);
}

// The largest size a terminal can report, under an address-space limit that
// it exceeds: the allocation fails and the message names the size. Run in a
// child, whose limit ends with it.
TEST(CellBuffer, TheLargestTerminalUnderAMemoryLimitSaysWhatFailed) {
  if (testsupport::kSanitizedBuild) {
    GTEST_SKIP() << "a sanitizer's own mappings do not fit under the limit";
  }
  constexpr rlim_t kAddressSpace = rlim_t{4} << 30;
  constexpr int kLargest = 65535;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    const rlimit limit{kAddressSpace, kAddressSpace};
    std::string what = "no error";
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
      what = "setrlimit failed";
    } else {
      try {
        term::CellBuffer cells(kLargest, kLargest);
      } catch (const std::exception& e) {
        what = e.what();
      }
    }
    const auto written = ::write(fds[1], what.data(), what.size());
    ::_exit(written == static_cast<ssize_t>(what.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string what;
  char chunk[256];
  for (ssize_t n = 0; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) {
    what.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(what, "the terminal is too large: 65535x65535 cells");
}

}  // namespace
