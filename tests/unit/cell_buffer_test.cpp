#include "term/cell_buffer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

// A grid as plain as can be, to hold the buffer to: every cell stored.
struct PlainGrid {
  int width = 0;
  int height = 0;
  std::vector<term::Cell> cells;

  void reset(int w, int h, term::Cell fill) {
    width = w;
    height = h;
    cells.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill);
  }
  void set(int x, int y, term::Cell cell) {
    if (x >= 0 && y >= 0 && x < width && y < height) {
      cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(x)] = cell;
    }
  }
};

void expectSameGrid(const term::CellBuffer& buffer, const PlainGrid& plain) {
  ASSERT_EQ(buffer.width(), plain.width);
  ASSERT_EQ(buffer.height(), plain.height);
  for (int y = 0; y < plain.height; ++y) {
    for (int x = 0; x < plain.width; ++x) {
      const term::Cell& want =
          plain.cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(plain.width) +
                      static_cast<std::size_t>(x)];
      ASSERT_EQ(buffer.at(x, y), want) << "at (" << x << "," << y << ")";
      ASSERT_EQ(buffer.row(y)[static_cast<std::size_t>(x)], want);
    }
    if (buffer.filled(y)) {
      for (int x = 0; x < plain.width; ++x) {
        ASSERT_EQ(buffer.at(x, y), buffer.fillCell()) << "row " << y << " said filled";
      }
    }
  }
}

// The grid keeps which rows were drawn on, so that a fill writes, a copy
// copies and a comparison reads only those. Random fills (the same cell
// again, mostly), cells drawn on few or most rows, copies and resizes: the
// buffers always read as the plain grids do, and compare equal exactly when
// those do.
TEST(CellBuffer, ReadsAsAPlainGridThroughFillsDrawingAndCopies) {
  std::mt19937 random(20261225);
  const auto pick = [&random](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random);
  };
  const term::Cell fills[] = {{U' ', 0, 1}, {U' ', 0, 1}, {U' ', 0, 1}, {U' ', 0, 2}};
  const auto some_cell = [&]() {
    return pick(4) == 0 ? fills[0] : term::Cell{U'a' + static_cast<char32_t>(pick(3)), 1, 1};
  };
  term::CellBuffer buffers[2];
  PlainGrid plains[2];
  for (int i = 0; i < 2; ++i) {
    buffers[i].reset(7, 5, fills[0]);
    plains[i].reset(7, 5, fills[0]);
  }
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    const int i = pick(2);
    term::CellBuffer& buffer = buffers[i];
    PlainGrid& plain = plains[i];
    switch (pick(12)) {
      case 0:
        if (pick(4) == 0) {
          const int width = pick(4) == 0 ? 0 : 1 + pick(8);
          const int height = 1 + pick(6);
          buffer.reset(width, height, fills[0]);
          plain.reset(width, height, fills[0]);
        } else {
          buffer.reset(plain.width, plain.height, fills[1 + pick(3)]);
          plain.reset(plain.width, plain.height, buffer.fillCell());
        }
        break;
      case 1:
      case 2:
      case 3: {
        const term::Cell fill = fills[pick(4)];
        buffer.fill(fill);
        plain.reset(plain.width, plain.height, fill);
        break;
      }
      case 4:
        buffer = buffers[1 - i];
        plain = plains[1 - i];
        break;
      default: {
        // Rows near the top mostly, as the program draws; off the grid too.
        const int rows = pick(3) == 0 ? plain.height : 2;
        const term::Cell cell = some_cell();
        const int x = pick(plain.width + 2) - 1;
        const int y = pick(rows + 1) - (pick(8) == 0 ? 1 : 0);
        buffer.setCell(x, y, cell.ch, cell.fg, cell.bg);
        plain.set(x, y, cell);
        break;
      }
    }
    expectSameGrid(buffer, plain);
    const bool plains_equal = plains[0].width == plains[1].width &&
                              plains[0].height == plains[1].height &&
                              plains[0].cells == plains[1].cells;
    ASSERT_EQ(buffers[0] == buffers[1], plains_equal);
    if (plains_equal) {
      for (int y = 0; y < plains[0].height; ++y) {
        ASSERT_TRUE(term::sameRow(buffers[0], buffers[1], y));
      }
    }
  }
}

// A run of rows drawn on in both is compared at once: a difference in its
// last cell, or in a row after it, must still count.
TEST(CellBuffer, ADifferenceAnywhereInARunOfDrawnRowsCounts) {
  for (const auto& [x, y] : {std::pair{0, 0}, {3, 1}, {3, 2}, {0, 3}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    term::CellBuffer a(4, 4);
    term::CellBuffer b(4, 4);
    for (int row = 0; row < 3; ++row) {
      a.setCell(0, row, U'.', 0, 0);
      b.setCell(0, row, U'.', 0, 0);
    }
    EXPECT_EQ(a, b);
    b.setCell(x, y, U'#', 0, 0);
    EXPECT_NE(a, b);
    EXPECT_FALSE(term::sameRow(a, b, y));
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
